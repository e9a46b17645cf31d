#pragma once
// Shared multiplayer, referral and leaderboard state, and the main-thread end of the hand-off
// from cloud completions to the screen. One instance in the scene, published in GameCode::mp
// when the scene starts.
//
// Threads: cloud completions run on worker threads and write only `close`, `close2`,
// `invState`, `messageToast`, `cashCount`, the ready flags and the lists whose flag they raise
// afterwards (a list is complete before its flag is seen). Everything else, and every method,
// belongs to the main thread; update() acts on what the workers left.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "account/User.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Component.h"
#include "platform/services/CloudDatabase.h"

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

  // A text that worker threads write and the main thread reads; every access takes its lock,
  // so a reader sees one whole value.
  class SharedText {
   public:
    void set(std::string value) {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }
    std::string get() const {
      std::lock_guard lock(mutex_);
      return value_;
    }
    // The current text, leaving it empty.
    std::string take() {
      std::lock_guard lock(mutex_);
      std::string out;
      out.swap(value_);
      return out;
    }
    bool operator==(const std::string& other) const {
      std::lock_guard lock(mutex_);
      return value_ == other;
    }
    SharedText& operator=(std::string value) {
      set(std::move(value));
      return *this;
    }

   private:
    mutable std::mutex mutex_;
    std::string value_;
  };

  // ---- match (main thread) ----
  static inline std::string userName;
  static inline std::string oppName;
  static inline std::string gameID;
  static inline int32_t stake = 100;
  static inline int32_t oppLife = 3;
  static inline int32_t oppScore = 0;
  static inline Connection connection = Connection::Offline;
  static inline State state = State::Searching;
  static inline GameType type = GameType::Single;
  static inline UI* ui = nullptr;  // set by the screen controller when the scene starts
  static inline bool winner = false;
  static inline bool pending = false;
  static inline bool ready = false;
  static inline bool restarting = false;
  static inline bool winnerSet = false;
  static inline std::string oppReady;
  // ---- shared stage ----
  // TODO(multiplayer-stage): objSpawns, the list of Spawn, arrives with the shared stage.
  static inline std::string spawns;
  static inline int32_t spawnIndex = 0;
  static inline int32_t spawnAmount = 400;
  // ---- leaderboards ----
  // The two thresholds are written by transaction bodies on worker threads.
  static inline std::atomic<int32_t> minHighScore{0};  // read from preferences at scene start
  static inline std::atomic<int32_t> minGems{0};       // read from preferences at scene start
  static inline int32_t leaderBoardMax = 100;
  // The board read last. A read completion fills it before it raises leaderboardReady; the
  // main thread takes it under usersMutex after seeing the flag (a later read may be landing).
  static inline std::vector<User> users;
  static inline std::mutex usersMutex;
  static inline std::atomic<uint64_t> readGeneration{0};
  static inline std::vector<std::string> lbNames;
  static inline std::vector<int32_t> lbScores;
  static inline std::atomic<bool> leaderboardReady{false};
  static inline std::atomic<bool> leaderboardEmpty{false};
  static inline Leaderboard thisLeaderboard = Leaderboard::Top_Scores;
  static inline float gold = 0;
  static inline float silver = 0;
  static inline float bronze = 0;
  static inline float extra1 = 0;
  static inline float extra2 = 0;
  // ---- history ----
  static inline std::vector<std::string> transactions;
  static inline std::atomic<bool> transactionReady{false};
  // ---- referrals ----
  static inline std::vector<User> invites;
  static inline std::vector<User> retreivedUsers;
  static inline std::atomic<bool> inviteReady{false};
  static inline SharedText invState;  // "", "check" or "finalize"
  static inline std::string inviteRefID;
  static inline int32_t inviteReward = 0;
  static inline std::atomic<int32_t> cashCount{0};  // completions may add at the same time
  static inline std::atomic<bool> close{false};
  static inline std::atomic<bool> close2{false};
  // ---- toast waiting to be shown ----
  static inline SharedText messageToast;

  // ---- per object ----
  std::string matchID;  // cleared by the return to the main menu
  std::vector<std::string> used;
  std::vector<std::string> retreived;
  DatabaseReference reference2;  // the node of the last read or top-score upload

  void start() override;
  void update() override;

  // Ends a referral-code check: the loading overlay goes, and the referral dialog too when
  // close2 is set (close2 keeps its value).
  void closeUp();

  // ---- daily boards ----
  // Offer the best score, today's gems or the cash-out total to its board, by a transaction
  // whose outcome is not awaited. Started as routines; the first step waits one frame.
  Routine uploadHighScore();
  Routine uploadTodaysGems();
  Routine uploadCashOut();
  // Reads the board chosen by thisLeaderboard into users (completion on a worker).
  void retreiveLeaderboardData();
  void clearList();
  // The node of a board, below the leaderboard database's root.
  static DatabaseReference boardNode(Leaderboard board);

  // TODO(referrals): look for new referrals of the player's code.
  void checkForNewInvites();
  // TODO(referrals): pay the referrals found.
  void finalizeInvites();
  // TODO(history): load the owned characters (with the loading overlay).
  void retreiveCharacters();
  // TODO(history): load the ledger into `transactions` and raise transactionReady.
  void retreiveHistory();
  // TODO(referrals): load the invitees into `invites` and raise inviteReady.
  void retreiveInvites();

  // The result label of a tournament match: any record with `winner` and `matchEnded`.
  template <class Match>
  static std::string GetStatus(const Match& formattedMatch) {
    if (formattedMatch.winner) return "Winner";
    if (formattedMatch.matchEnded) return "Losser";
    return "Result pending";
  }
  // Milliseconds since 1970-01-01 00:00 UTC as the UTC date "dd-MM-yyyy".
  static std::string FromUnixTime(int64_t unixTime);

  // Back to the values of a fresh program run (tests play several games in one process).
  static void resetClassState();
};

}  // namespace pobo
