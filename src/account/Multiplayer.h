#pragma once
// Shared multiplayer, referral and leaderboard state. Only the fields the arcade game reads and
// writes so far; the match, referral and leaderboard flows fill in the rest.
#include <cstdint>

#include "platform/scene/Component.h"

namespace pobo {

class UI;

class Multiplayer : public Behaviour<Multiplayer> {
 public:
  enum class Connection : int32_t { Offline = 0, Host = 1, Client = 2 };
  enum class State : int32_t { Searching = 0, Pairing = 1, Waiting = 2, Playing = 3, Finished = 4 };
  enum class GameType : int32_t { Single = 0, OnevOne = 1, Royal = 2, League = 3 };
  enum class Leaderboard : int32_t {
    Top_Scores = 0,
    Todays_Gems = 1,
    Yesterdays_Gems = 2,
    Top_Cashouts = 3
  };

  static inline int32_t oppLife = 3;
  static inline Connection connection = Connection::Offline;
  static inline State state = State::Searching;
  static inline GameType type = GameType::Single;
  static inline UI* ui = nullptr;  // set by the screen controller when the scene starts
  static inline bool winner = false;
  static inline bool pending = false;
  static inline bool ready = false;
  static inline bool restarting = false;
  static inline bool winnerSet = false;
  static inline int32_t spawnIndex = 0;
  static inline int32_t spawnAmount = 400;
  static inline int32_t stake = 100;

  // Back to the values of a fresh program run (tests play several games in one process).
  static void resetClassState();
};

}  // namespace pobo
