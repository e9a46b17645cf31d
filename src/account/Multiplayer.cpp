#include "account/Multiplayer.h"

namespace pobo {

void Multiplayer::resetClassState() {
  oppLife = 3;
  connection = Connection::Offline;
  state = State::Searching;
  type = GameType::Single;
  ui = nullptr;
  winner = pending = ready = restarting = winnerSet = false;
  spawnIndex = 0;
  spawnAmount = 400;
  stake = 100;
}

}  // namespace pobo
