/*
 * Builds a tournament record by storing the values it is given unchanged and stamping it with the
 * local clock.
 */
#include "competitions/Tournament.h"

#include <utility>

#include "platform/time/Clock.h"

namespace pobo {

Tournament::Tournament(std::string id_, std::string name, int32_t totalPlayers_,
                       int32_t playerLimit_, int64_t entryFee_, bool registered_,
                       int64_t startTime_, bool hasStarted_, bool hasFinished_, bool matchEnded_)
    : id(std::move(id_)),
      tournamentName(std::move(name)),
      totalPlayers(totalPlayers_),
      playerLimit(playerLimit_),
      hasStarted(hasStarted_),
      hasFinished(hasFinished_),
      matchEnded(matchEnded_),
      entryFee(entryFee_),
      startTime(startTime_),
      registered(registered_) {
  // Records when the object was built, not when the tournament starts; copies keep this stamp, and
  // a default-constructed record leaves both at 0.
  const DateTime now = Clock::localNow();
  hr = now.hour;
  day = now.day;
}

}  // namespace pobo
