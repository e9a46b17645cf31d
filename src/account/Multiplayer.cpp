/*
 * Carries what worker threads left behind to the screen once a frame, and formats dates and resets
 * the shared state. update() ends a finished loading overlay first, then takes over loaded
 * characters, advances the referral state and lastly shows a waiting toast. start() publishes the
 * instance and reads the stored thresholds.
 */
#include "account/Multiplayer.h"

#include <cstdio>

#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "screens/UI.h"

namespace pobo {

void Multiplayer::start() {
  GameCode::mp = this;
  Log::info("Initializing real-time multiplayer");
  minHighScore = Prefs::getInt("minHighScore");
  minGems = Prefs::getInt("minGems");
  Log::info("Retreived minHighScore:" + std::to_string(minHighScore));
}

void Multiplayer::update() {
  if (close) closeUp();
  takeLoadedCharacters();
  if (invState == "check") checkForNewInvites();
  // A separate test, not an else: a check that moves the state to "finalize" is followed up in the
  // same frame.
  if (invState == "finalize") finalizeInvites();
  // Taking empties the text, so a toast is shown once; of two set between frames the later one
  // remains.
  std::string toast = messageToast.take();
  if (!toast.empty()) {
    if (ui)
      ui->showMessage(toast);
    else
      Log::info(toast);
  }
}

void Multiplayer::closeUp() {
  close = false;
  UI::doneLoading = true;
  if (close2 && ui) ui->closeInvitePanel();
}

std::string Multiplayer::FromUnixTime(int64_t unixTime) {
  // Whole days, rounded down also before 1970, then the civil date of that day.
  int64_t days = unixTime / 86400000;
  // Division truncates toward zero: -1 ms gives day 0 with remainder -1, corrected to day -1,
  // 31-12-1969.
  if (unixTime % 86400000 < 0) --days;
  // Counts days from 1 March of year 0, which puts the leap day last in the shifted year. Day 0
  // becomes 719468: era 4, year 369 of it, day 306, hence 01-01-1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the shifted year, so they belong to the next calendar year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%02lld-%02lld-%04lld", static_cast<long long>(day),
                static_cast<long long>(month), static_cast<long long>(year));
  return buf;
}

void Multiplayer::resetClassState() {
  userName.clear();
  oppName.clear();
  gameID.clear();
  stake = 100;
  oppLife = 3;
  oppScore = 0;
  connection = Connection::Offline;
  state = State::Searching;
  type = GameType::Single;
  ui = nullptr;
  winner = pending = ready = restarting = winnerSet = false;
  oppReady.clear();
  objSpawns.clear();
  spawns.clear();
  spawnIndex = 0;
  spawnAmount = 400;
  minHighScore = minGems = 0;
  leaderBoardMax = 100;
  users.clear();
  lbNames.clear();
  lbScores.clear();
  leaderboardReady = false;
  leaderboardEmpty = false;
  thisLeaderboard = Leaderboard::Top_Scores;
  gold = silver = bronze = extra1 = extra2 = 0;
  {
    std::lock_guard lock(listsMutex);
    transactions.clear();
    transactionStatuses.clear();
  }
  {
    // An empty optional means no list is waiting, so a leftover one cannot reach the next game.
    std::lock_guard lock(charactersMutex);
    loadedCharacters.reset();
  }
  transactionReady = false;
  invites.clear();
  retreivedUsers.clear();
  inviteReady = false;
  invState.set("");
  inviteRefID.clear();
  inviteReward = 0;
  cashCount = 0;
  close = false;
  close2 = false;
  messageToast.set("");
}

}  // namespace pobo
