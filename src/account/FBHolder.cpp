#include "account/FBHolder.h"

namespace pobo {

bool FBHolder::CheckForInternetConnection() {
  return false;
}

void FBHolder::updateDatabase() {}

void FBHolder::updateChars() {}

void FBHolder::resetClassState() {
  userName.clear();
  userID.clear();
  myCash = 0;
  gamesPlayed = 0;
  todaysCash = 0;
  todaysGems = 0;
  invReward = 0;
  version = 0;
}

}  // namespace pobo
