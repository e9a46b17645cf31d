#pragma once
// One tournament of the last search.
#include <cstdint>
#include <string>
#include <vector>

namespace pobo {

struct Tournament {
  std::string id;
  std::string tournamentName;
  int32_t totalPlayers = 0;
  int32_t playerLimit = 0;
  bool hasStarted = false;
  bool hasFinished = false;  // played; results are awaited
  bool matchEnded = false;   // results are final
  int64_t entryFee = 0;      // hundredths of the currency unit
  int64_t startTime = 0;     // milliseconds since 1970
  bool registered = false;   // the player has joined it
  int32_t hr = 0, day = 0;   // local hour and day of month when the record was made
  std::vector<std::string> players;

  Tournament() = default;
  Tournament(std::string id, std::string name, int32_t totalPlayers, int32_t playerLimit,
             int64_t entryFee, bool registered, int64_t startTime, bool hasStarted,
             bool hasFinished, bool matchEnded);

  // The prize money in whole units: every entry fee paid so far.
  int64_t getPrize() const { return static_cast<int64_t>(totalPlayers) * (entryFee / 100); }
  int32_t getPlayerCount() const { return totalPlayers; }
};

}  // namespace pobo
