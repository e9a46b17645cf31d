// FBHolder: the profile load (settings and record steps on worker threads), the daily step,
// the referral code and the profile writes.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "account/CloudValues.h"
#include "account/FBHolder.h"
#include "account/FBHolderHandOff.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/time/Clock.h"
#include "screens/UI.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Byte offset of the n-th code point of UTF-8 text (its size when shorter).
size_t codePointOffset(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen++ == n) return i;
  }
  return s.size();
}

size_t codePointCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::optional<int32_t> intAt(const DataSnapshot& snap, const char* key) {
  return readCloudInt(snap.child(key).value());
}
std::optional<float> floatAt(const DataSnapshot& snap, const char* key) {
  return readCloudFloat(snap.child(key).value());
}
std::optional<std::string> textAt(const DataSnapshot& snap, const char* key) {
  return readCloudText(snap.child(key).value());
}

// Whether a key of the initial record has a readable value in the stored record.
bool readable(const Json& record, const std::string& key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return false;
  if (key == "score" || key == "gems" || key == "games") return readCloudInt(*it).has_value();
  if (key == "cash") return readCloudFloat(*it).has_value();
  return readCloudText(*it).has_value();
}

// The initial record without what the backend's book writes.
bool isBookKey(const std::string& key) {
  return key == "cash" || key == "gems" || key == "referredBy";
}
Json playerKeys(const Json& record) {
  Json out = Json::object();
  for (const auto& [key, value] : record.items())
    if (!isBookKey(key)) out[key] = value;
  return out;
}

// The largest reward day and prize a record may hold.
constexpr int32_t kMaxRewardDay = 1000000;
constexpr float kMaxPrize = 1000000.0f;

}  // namespace

// ---- day arithmetic ----

int32_t FBHolder::dayBefore(int year, int month, int day) {
  if (day > 1) return day - 1;
  int prevMonth = month == 1 ? 12 : month - 1;
  int prevYear = month == 1 ? year - 1 : year;
  return Clock::daysInMonth(prevYear, prevMonth);
}

void FBHolder::getCurrentDay() {
  DateTime now = Clock::utcNow();
  curDay = now.day;
  Log::info("UTC Timezone for current Day: " + std::to_string(curDay));
  yesterday = dayBefore(now.year, now.month, now.day);
  Log::info("Yesterday is " + std::to_string(yesterday));
}

// ---- the load ----

void FBHolder::uploadProfile() {
  uploadProfileFor(newSession());
}

void FBHolder::uploadProfileFor(std::shared_ptr<Session> s) {
  if (!s->connected->load(std::memory_order_acquire)) {
    Log::info("User Offline Cant upload Profile");
    endSignIn(*s);
    return;
  }
  s->reference.child("info").getValue([s](const ReadResult& r) { settingsStep(s, r); });
  s->state.me = User(s->user.userID, lowerCased(s->user.userName), s->user.email, s->user.photoUrl,
                     s->state.highScore);
  s->reference.child("users").child(s->user.userID).getValue([s](const ReadResult& r) {
    recordStep(s, r);
  });
}

void FBHolder::settingsStep(const std::shared_ptr<Session>& s, const ReadResult& r) {
  if (r.failed()) {
    Log::info("No Info");
    UI::doneLoading = true;
    return;
  }
  const DataSnapshot& info = r.snapshot;
  if (!info.exists()) {
    Log::info("No Info found");
    return;
  }
  SettingsStage st;
  // Every key must be there; the first one missing ends the reading, keeping what came before.
  auto read = [&]() -> bool {
    for (auto [key, out] : {std::pair{"version", &st.version}, std::pair{"paydate", &st.paydate},
                            std::pair{"invite_reward", &st.inviteReward}})
      if (!(*out = intAt(info, key))) return false;
    for (auto [key, out] : {std::pair{"gold", &st.gold}, std::pair{"silver", &st.silver},
                            std::pair{"bronze", &st.bronze}, std::pair{"extra1", &st.extra1},
                            std::pair{"extra2", &st.extra2}})
      if (!(*out = floatAt(info, key))) return false;
    for (auto [key, out] :
         {std::pair{"win_gold", &st.winGold}, std::pair{"win_silver", &st.winSilver},
          std::pair{"win_bronze", &st.winBronze}, std::pair{"win_extra1", &st.winExtra1},
          std::pair{"win_extra2", &st.winExtra2}, std::pair{"minimum", &st.minimum}})
      if (!(*out = intAt(info, key))) return false;
    if (!(st.gemLeaderboard = textAt(info, "gem_leaderboard"))) return false;
    if (!(st.cashLeaderboard = textAt(info, "cash_leaderboard"))) return false;
    Log::info("Gem Leaderboard: " + *st.gemLeaderboard +
              " Cash Leaderboard: " + *st.cashLeaderboard);
    return true;
  };
  st.complete = read();
  std::lock_guard lock(s->handOff->mutex);
  s->handOff->settings = std::move(st);
}

void FBHolder::recordStep(const std::shared_ptr<Session>& s, const ReadResult& r) {
  if (r.failed()) {
    // Nothing of this sign-in is adopted: a half-loaded player would sync the phone's
    // counters over the record.
    Log::info("No User Data");
    Multiplayer::messageToast.set("Your profile could not be loaded. Please try again.");
    endSignIn(*s);
    return;
  }
  ProfileState& st = s->state;
  DatabaseReference user = s->reference.child("users").child(s->user.userID);
  auto publish = [s] {
    {
      std::lock_guard lock(s->handOff->mutex);
      s->handOff->user = s->user;
      s->handOff->profile = s->state;
    }
    s->ready->store(true, std::memory_order_release);
    s->isLoggedIn->store(true, std::memory_order_release);
  };

  // A new calendar day: its bookkeeping (counters, spins, boards) is done at this start only,
  // and "today" says so at once; its reward stays offered ("unpaidDay") until a claim pays it.
  // The backend's book rolls the day (counters, reward day, spins) on its own clock.
  auto startDay = [s, &st] {
    st.newDay = true;
    st.todaysGems = 0;
    st.todaysCash = 0;
    st.sysDay = s->curDay;
  };

  if (!r.snapshot.exists()) {
    Log::info("New User Data");
    // The record's money is the backend's book (5 cash tokens to start): the game writes the
    // rest of the initial record.
    user.updateChildren(playerKeys(initialRecord(st.me)));
    startDay();
    // The balance is the record's 5: the next wallet write must not write the phone's over it.
    st.myCash = st.me.cash;
    publish();
    return;
  }
  Log::info("User Data found");
  st.bonused = true;
  DataSnapshot snap = r.snapshot;
  if (auto cash = floatAt(snap, "cash")) {
    st.myCash = *cash;
    st.me.cash = *cash;
    Log::info("Ca$h: " + amountText(*cash));
  } else {
    Log::info("User data is null, creating new Data");
    st.bonused = false;
    auto initial = initialRecord(st.me);
    st.myCash = st.me.cash;
    Json stored = r.snapshot.value();
    if (!stored.is_object()) {
      // Not a record at all: nothing in it to keep.
      user.updateChildren(playerKeys(initial));
      startDay();
      publish();
      return;
    }
    // The initial record's keys, written in one update into the node so that its ledger,
    // characters, paid referrals, counters and operator keys stay, and an interrupted repair
    // leaves nothing half done. Keys the record already holds in readable form keep their
    // values; "cash" always gets the initial 5.
    Json repair = Json::object();
    for (const auto& [key, value] : initial.items()) {
      if (key != "cash" && readable(stored, key)) continue;
      stored[key] = Json(value);
      if (!isBookKey(key)) repair[key] = Json(value);
    }
    if (!repair.empty()) user.updateChildren(repair);
    // The rest of the load reads the record as it now stands.
    snap = DataSnapshot(r.snapshot.key(), stored);
  }

  if (auto gems = intAt(snap, "gems")) {
    st.gems = *gems;
    st.me.gems = *gems;
  } else {
    Log::info("No Gems located");
  }
  if (auto v = intAt(snap, "todays_gems"))
    st.todaysGems = *v;
  else
    Log::info("No Todays Gems located");
  if (auto v = intAt(snap, "todays_cash"))
    st.todaysCash = *v;
  else
    Log::info("No Todays Cash located");
  if (auto v = intAt(snap, "today")) {
    st.sysDay = *v;
    Log::info("Retreived Day " + std::to_string(*v));
  } else {
    Log::info("No previous day located");
  }
  if (auto v = intAt(snap, "unpaidDay"))
    st.unpaidDay = *v;
  else
    st.unpaidDay = 0;
  // A day of month the record has not seen: the new day's own steps (boards, reminders).
  if (s->curDay != st.sysDay) {
    Log::info("New Date");
    startDay();
  }
  if (auto v = intAt(snap, "rewardDayXY")) {
    st.rewardDay = *v;
    Log::info("Reward Day " + std::to_string(*v));
    // Every day from the ninth pays the same; far beyond it the count would overflow.
    if (st.rewardDay < 0 || st.rewardDay > kMaxRewardDay) {
      st.rewardDay = std::clamp(st.rewardDay, 0, kMaxRewardDay);
      Log::error("Reward day out of range, taken as " + std::to_string(st.rewardDay));
    }
  } else {
    st.rewardDay = 0;
    Log::info("No reward day located");
  }
  if (auto v = textAt(snap, "refID")) {
    st.refID = *v;
    st.me.refID = *v;
    Log::info("Retreived Ref ID: " + *v);
  } else {
    Log::info("No Ref ID found!");
    if (st.myCash < 200) st.bonused = false;
  }
  if (auto v = textAt(snap, "name")) {
    Log::info("Name: " + *v);
    st.userName = lowerCased(*v);
    st.me.name = *v;
  } else {
    Log::info("No userName located");
  }
  if (auto v = textAt(snap, "email")) {
    if (trimmed(st.email).empty()) st.email = *v;
  } else {
    Log::info("No email located");
  }
  if (auto v = textAt(snap, "leg")) {
    if (*v == "true") st.isLegit = true;
  } else {
    Log::info("No Leg located");
  }
  if (auto v = floatAt(snap, "pendingCash")) {
    st.pend = *v;
    Log::info("Pend: " + amountText(*v));
    // A prize no competition pays (or a debt) is not credited; it stays for the operator.
    if (st.pend < 0 || st.pend > kMaxPrize) {
      Log::error("Pending prize out of range, not credited: " + amountText(*v));
      st.pend = 0;
    }
  } else {
    Log::info("No pends located");
  }
  if (auto v = floatAt(snap, "cashx_out")) {
    st.cashout = *v;
    Log::info("Cashout: " + amountText(*v));
  } else {
    Log::info("No withdraw history");
  }
  for (const auto& entry : snap.child("transactions").children()) st.ledgerKeys.insert(entry.key());
  if (auto v = intAt(snap, "watched"))
    st.watched = *v;
  else
    Log::info("No Watched located");

  // This system never writes a record without them (an interrupted repair could leave one):
  // they count as 0 and the load goes on.
  auto score = intAt(snap, "score");
  auto games = intAt(snap, "games");
  if (!score || !games) Log::error("User record without score or games: they count as 0");
  if (!score) score = 0;
  if (!games) games = 0;
  Log::info("Score: " + std::to_string(*score));
  Log::info("Games Played Database: " + std::to_string(*games));
  st.gamesPlayed = addClamped(*games, st.localGames);
  st.me.games = st.gamesPlayed;
  st.localGamesCounted = st.localGames;
  Log::info("Games Played Updated Database: " + std::to_string(st.gamesPlayed));
  if (st.highScore < *score) {
    st.me.score = *score;
    st.myHighScore = *score;
    st.highScore = *score;
  } else {
    st.myHighScore = st.me.score;
  }
  // The phone's games count drops to 0 only once the record holds them.
  user.updateChildren({{"score", st.me.score}, {"games", st.me.games}},
                      [s, publish](const std::string& error) {
                        ProfileState& p = s->state;
                        if (!error.empty()) {
                          p.gamesPlayed -= p.localGamesCounted;
                          p.me.games = p.gamesPlayed;
                          p.localGamesCounted = 0;
                        }
                        publish();
                      });
}

// ---- main thread ----

void FBHolder::dailyStep() {
  if (newDay) {
    newDay = false;
    if (isGem) displayLeaderBoard(3);
    Multiplayer::minGems = 0;
    Prefs::setInt("minGems", 0);
    scheduleNotification();
  }
  // The spins and today's reward are the book's (its days are the server's): the reward
  // stays offered until a claim pays it.
  Prefs::setInt("max_spins", SpinScript::maxSpins);
  if (unpaidDay <= 0) return;
  Log::info("Get Daily Reward " + std::to_string(rewardDay));
  giveDailyReward();
}

void FBHolder::resetSpins() {
  grantSpin(15);
  Prefs::setInt("max_spins", 15);
  // The new day's free spin is announced on the main menu.
  if (UI* ui = Multiplayer::ui) ui->showFreeSpin();
}

std::string FBHolder::makeRefID(const std::string& name, const std::string& userId) {
  std::string idPart;
  if (userId.size() > 2) idPart = userId.substr(2, 5);
  // The code is a database key (invites/<code>): characters a key refuses are left out.
  std::string keyName;
  for (char ch : name)
    if (std::string(".$#[]/").find(ch) == std::string::npos &&
        static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F)
      keyName += ch;
  std::string namePart = keyName;
  if (codePointCount(trimmed(keyName)) > 5)
    namePart = trimmed(keyName.substr(0, codePointOffset(keyName, 5)));
  return trimmed(lowerCased(namePart + idPart));
}

void FBHolder::generateRefID() {
  Log::info("Generating New Ref ID...");
  std::string code = makeRefID(me.name, userID);
  me.refID = code;
  refID = code;
  DatabaseReference user = userRef();
  // The starting gems are the book's, once per account.
  EconomyClient::ask("start-gems");
  user.child("refID").setText(code);
  Log::info("New Ref ID: " + code);
  openInvitePanel();
}

void FBHolder::checkPend() {
  if (pend <= 0) return;
  // "pendingCash" goes to 0 in the same write that credits the prize and its ledger line,
  // after the claim; until then the prize stays in the record for the next start.
  giveCash(static_cast<int32_t>(std::floor(pend)), " for winning competition");
  GameCode::awardClaim = {"prize"};  // the book pays it once and zeroes "pendingCash"
  pend = 0;
}

void FBHolder::updateDatabase() {
  if (userID.empty()) return;
  const int32_t counted = GameCode::gamesPlayed;
  gamesPlayed = addClamped(gamesPlayed, GameCode::gamesPlayed);
  me.games = gamesPlayed;
  GameCode::gamesPlayed = 0;
  me.score = GameCode::highScore;
  if (me.score < myHighScore)
    me.score = myHighScore;
  else
    myHighScore = me.score;
  me.cash = myCash;
  me.gems = GameCode::gems;
  // The games counted here leave the phone's count once the record holds them; a failed
  // write gives them back to be counted by the next one.
  userRef().updateChildren({{"games", me.games}, {"score", me.score}},
                           [main = mainThread(), counted](const std::string& error) {
                             main([counted, ok = error.empty()] {
                               if (ok) {
                                 Prefs::setInt("gamesPlayed", GameCode::gamesPlayed);
                               } else {
                                 GameCode::gamesPlayed += counted;
                                 gamesPlayed -= counted;
                               }
                             });
                           });
  Log::info("Updated Database");
}

void FBHolder::updateChars() {
  if (userID.empty()) return;
  // The owned characters are the book's: a purchase granted them.
  Log::info("Character Database Updated");
  updateDatabase();
}

}  // namespace pobo
