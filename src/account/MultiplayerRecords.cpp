#include "account/MultiplayerRecords.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace pobo {

namespace {

// The local date and time in the locale's own format.
std::string localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream out;
  out << std::put_time(&local, "%c");
  return out.str();
}

}  // namespace

Match::Match(std::string game, std::string player1, std::string player2, int32_t amount)
    : gameID(std::move(game)),
      date(localNow()),
      player1ID(std::move(player1)),
      player2ID(std::move(player2)),
      p1Life(3),
      p2Life(3),
      stake(amount),
      winnerID("null") {}

}  // namespace pobo
