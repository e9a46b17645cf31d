#pragma once
// The tournament browser. Only the search result and selection that the game-over step reads.
#include <vector>

#include "account/User.h"
#include "competitions/Tournament.h"
#include "platform/scene/Component.h"

namespace pobo {

class RoyalRumbleScript : public Behaviour<RoyalRumbleScript> {
 public:
  static inline std::vector<Tournament> tournaments;
  static inline Tournament selectedTournament;
  static inline std::vector<User> players;  // the tournament player list's rows

  static void resetClassState();
};

}  // namespace pobo
