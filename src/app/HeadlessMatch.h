#pragma once
// A headless one-against-one match, as this machine's player: through the 1v1 menu and the bet
// panel to pairing, the match-up and the countdown, then the game played by the autopilot at
// the game's real pace (the backend measures scores against its own clock), until the
// backend's result. Main thread only.
#include <cstdint>
#include <string>

#include "app/AppOptions.h"

namespace pobo {

class HeadlessWorld;

struct MatchSummary {
  std::string matchID;
  std::string player;  // this player's uid
  std::string role;    // "host" or "client"
  int32_t score = 0;
  int32_t opponentScore = 0;
  int32_t opponentLivesLow = 3;  // the fewest lives the opponent's half showed from the start
  std::string winner;            // a uid, "draw", or "none" when this player left before the result
  uint64_t stageDigest = 0;      // kind, place and pickup of every object of the shared stage
  size_t stageObjects = 0;
  bool left = false;  // left the game (--leave-after)
};

// One line: "match=ID player=UID role=host score=N opponent=M opplives=L winner=UID stage=HEX
// objects=N".
std::string matchSummaryLine(const MatchSummary& m);

// Plays the match (and a rematch with options.rematch); writes one summary line per match to
// stdout. Returns the exit code: 0 once every match has its result (or was left on purpose),
// 1 when a step failed (with a reason on stderr).
int playHeadlessMatch(HeadlessWorld& world, const AppOptions& options);

}  // namespace pobo
