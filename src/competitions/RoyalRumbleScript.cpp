#include "competitions/RoyalRumbleScript.h"

namespace pobo {

void RoyalRumbleScript::resetClassState() {
  tournaments.clear();
  selectedTournament = {};
  players.clear();
}

}  // namespace pobo
