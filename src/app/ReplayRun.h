#pragma once
// Plays a recorded game again on a fresh headless engine (no window, no sound, no cloud) and
// says what it earned. The verifier's workers and the tests call it; one game at a time per
// process, since the game's state is class-wide.
#include <cstdint>
#include <string>

#include "platform/replay/ReplayRecord.h"

namespace pobo {

struct ReplayOutcome {
  bool ok = false;
  std::string error;  // why the replay proves nothing (ok false)
  int32_t score = 0;
  int32_t gems = 0;
  int32_t cash = 0;
  int32_t livesLost = 0;
  int32_t revives = 0;
  std::string stageDigest;
  uint64_t frames = 0;
  double seconds = 0;
};

// The scene file is the game's own (assetsFolder()/scene/scene.json when empty).
ReplayOutcome replayGame(const ReplayRecord& record, const std::string& sceneFile = "");

// The totals a game reports, in one line: "score=N gems=N cash=N lives=N revives=N stage=HEX
// frames=N" (what the game prints and what the verifier answers).
std::string outcomeLine(const ReplayOutcome& o);

// The live game's own totals of its last finished game, in the same form.
ReplayOutcome lastGameOutcome();

// Writes the last finished game's replay to `path` and prints "replay: " and its totals, once
// per game (false when there is none new or it cannot be written).
bool saveLastReplay(const std::string& path);

}  // namespace pobo
