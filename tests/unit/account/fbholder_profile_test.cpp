// The profile load of a returning player: merging with the phone, the daily step, pending
// prize cash, the game settings, and records this system would not write.
#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/LocalSignIn.h"
#include "account/Multiplayer.h"
#include "competitions/ListViewScript.h"
#include "game/GameCode.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;
using ProfileLoad = AccountFlow;

// A returning player's record as the operator left it, loaded in a new run.
class Returning : public AccountFlow {
 protected:
  void SetUp() override {
    AccountFlow::SetUp();
    if (HasFatalFailure()) return;
    uid_ = signInFirstTime();
  }
  // Replaces the record and starts the game again with the phone's values given.
  void loadAgain(const Json& record, int localBest = 0, int localGames = 0,
                 bool gemBoards = false) {
    putRecord(uid_, record);
    log_->clear();
    restartGame([&] {
      GameCode::highScore = localBest;
      GameCode::gamesPlayed = localGames;
      // The settings read races the record read; a flag set before makes the daily step
      // see it either way.
      if (gemBoards) FBHolder::isGem = true;
      Multiplayer::minGems = 40;  // as read from the preferences
    });
  }
  Json record(Json extra) {
    Json r = {
        {"name", "ada obi"}, {"id", uid_},       {"refID", "adaob12"}, {"email", "ada@example.com"},
        {"cash", 40},        {"gems", 12},       {"score", 900},       {"games", 10},
        {"today", 14},       {"rewardDayXY", 4}, {"todays_gems", 7},   {"todays_cash", 3}};
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r;
  }
  bool loaded() {
    bool ok = stepUntil([&] {
      return log_->anyContains("No need to generate Ref ID: ") &&
             log_->contains("Finalizing Log In...");
    });
    ok = claimsSettled() && ok;
    flush();
    world_->step();
    return ok;
  }
  std::string uid_;
};

TEST_F(Returning, BestScoreGamesAndTheDayMergeWithThePhone) {
  struct Case {
    const char* what;
    int localBest, storedScore;
    int localGames, storedGames;
    int storedToday;
    int clockMonth, clockDay;  // 2024
    int score, games;          // written and held afterwards
    bool newDay;
  };
  const Case cases[] = {
      {"local best wins, same day", 1200, 900, 3, 10, 14, 5, 14, 1200, 13, false},
      {"stored best wins, new day", 800, 900, 0, 10, 13, 5, 14, 900, 10, true},
      {"day 14 of the next month is the same day", 0, 900, 2, 10, 14, 6, 14, 900, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock_->setUtc(2024, c.clockMonth, c.clockDay, 9);
    Prefs::setInt("max_spins", 6);
    Prefs::setInt("minGems", 40);
    loadAgain(
        record({{"score", c.storedScore}, {"games", c.storedGames}, {"today", c.storedToday}}),
        c.localBest, c.localGames, true);
    ASSERT_TRUE(loaded());
    Json r = tree("users/" + uid_);
    EXPECT_EQ(r["score"], c.score);
    EXPECT_EQ(r["games"], c.games);
    EXPECT_EQ(FBHolder::myHighScore, c.score);
    EXPECT_EQ(GameCode::highScore, c.score);
    EXPECT_EQ(FBHolder::gamesPlayed, c.games);
    EXPECT_EQ(FBHolder::me.games, c.games);
    EXPECT_EQ(GameCode::gamesPlayed, 0);
    EXPECT_EQ(FBHolder::myCash, 40);
    EXPECT_EQ(GameCode::gems, 12);
    EXPECT_EQ(FBHolder::sysDay, c.clockDay);
    EXPECT_EQ(log_->contains("New Date"), c.newDay);
    if (c.newDay) {
      // The book rolled the day on its clock; its reward stays unpaid until a claim pays it.
      EXPECT_EQ(r["today"], c.clockDay);
      EXPECT_EQ(r["unpaidDay"], 5);
      EXPECT_EQ(r["rewardDayXY"], 5);
      EXPECT_EQ(FBHolder::rewardDay, 5);
      EXPECT_EQ(r["todays_gems"], 0);
      EXPECT_EQ(r["todays_cash"], 0);
      EXPECT_EQ(FBHolder::todaysGems, 0);
      EXPECT_EQ(Prefs::getInt("max_spins"), 15);
      EXPECT_EQ(Prefs::getInt("minGems"), 0);
      EXPECT_EQ(Multiplayer::minGems, 0);
      EXPECT_EQ(TestFBHolder::calls.dailyRewards, 1);
      EXPECT_EQ(TestFBHolder::calls.notifications, 1);
      EXPECT_EQ(TestFBHolder::calls.boards, std::vector<int32_t>{3});
      EXPECT_TRUE(log_->contains("Get Daily Reward 5"));
    } else {
      EXPECT_EQ(r["today"], c.storedToday);
      EXPECT_EQ(r["rewardDayXY"], 4);
      EXPECT_EQ(FBHolder::rewardDay, 4);
      EXPECT_EQ(r["todays_gems"], 7);
      EXPECT_EQ(FBHolder::todaysGems, 7);
      EXPECT_EQ(FBHolder::todaysCash, 3);
      EXPECT_EQ(Prefs::getInt("max_spins"), 15);  // the book's day allowance
      EXPECT_EQ(Prefs::getInt("minGems"), 40);
      EXPECT_EQ(Multiplayer::minGems, 40);
      EXPECT_EQ(TestFBHolder::calls.dailyRewards, 0);
    }
  }
}

// 12.9 would round to 13, so the 12 shows that the fraction is cut off. The log line still carries
// the full amount.
TEST_F(Returning, PendingPrizeCashIsAwardedInWholeTokens) {
  loadAgain(record({{"pendingCash", 12.9}}));
  ASSERT_TRUE(loaded());
  // Offered, not yet claimed: the prize stays in the record (the claim's wallet write zeroes
  // it together with the credit).
  EXPECT_EQ(tree("users/" + uid_)["pendingCash"], 12.9);
  // A fatal check, because the lines below index the first entry.
  ASSERT_EQ(TestFBHolder::calls.cash.size(), 1u);
  EXPECT_EQ(TestFBHolder::calls.cash[0].first, 12);
  EXPECT_EQ(TestFBHolder::calls.cash[0].second, " for winning competition");
  EXPECT_EQ(FBHolder::pend, 0);
  EXPECT_TRUE(log_->contains("Pend: 12.9"));
}

TEST_F(Returning, RecordValuesAndFlagsTakeTheirDefaultsWhenMissing) {
  // The flag is given as a boolean and the cash-out amount as text, to pin how each type is read.
  // 250.5 has an exact float value, so comparing with EXPECT_EQ is sound.
  Json r = record({{"leg", true}, {"cashx_out", "250.5"}, {"watched", 3}});
  r.erase("todays_gems");
  r.erase("rewardDayXY");
  r["email"] = "stored@example.com";
  loadAgain(r);
  ASSERT_TRUE(loaded());
  EXPECT_FALSE(fb_->isLegit);  // a JSON boolean is not the flag
  EXPECT_EQ(FBHolder::cashout, 250.5f);
  EXPECT_EQ(FBHolder::watched, 3);
  EXPECT_EQ(FBHolder::email, "ada@example.com");  // the sign-in's address wins
  // The stored day 14 is also the fixture's day, so no daily step runs and the missing reward day
  // stays 0. On a new day it would move on to 1, as it does for a new player.
  EXPECT_EQ(FBHolder::rewardDay, 0);
  EXPECT_TRUE(log_->contains("No Todays Gems located"));
  EXPECT_TRUE(log_->contains("No reward day located"));
  EXPECT_TRUE(log_->contains("No pends located"));
  // The second load differs in the type of the flag: the text "true" sets it, where the boolean
  // above did not.
  loadAgain(record({{"leg", "true"}}));
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(fb_->isLegit);
}

// A record without "score" or "games" (an interrupted repair could leave one) loads with 0
// for the missing value and the sign-in finishes: the overlay goes.
TEST_F(Returning, RecordWithoutScoreOrGamesLoadsThemAsZero) {
  // The erased key is expected as 0 and the other one keeps its value from record(): 10 games or a
  // score of 900. The phone's own values are 0 here, so the merge adds nothing.
  struct Case {
    const char* missing;
    int score, games;
  } cases[] = {{"score", 0, 10}, {"games", 900, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.missing);
    Json r = record({});
    r.erase(c.missing);
    loadAgain(r);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(UI::doneLoading);
    EXPECT_EQ(fb_->profile_name->text, "ada obi");
    EXPECT_EQ(FBHolder::myHighScore, c.score);
    EXPECT_EQ(FBHolder::gamesPlayed, c.games);
    Json after = tree("users/" + uid_);
    // The default is written back as well as held in memory. Had the key stayed missing, the index
    // would yield null, which does not equal 0.
    EXPECT_EQ(after["score"], c.score);
    EXPECT_EQ(after["games"], c.games);
  }
}

// The repair of a record without "cash" is one update: when it fails nothing of it is
// written, the sign-in still finishes, and the next start repairs the whole record.
TEST_F(Returning, AnInterruptedRepairLeavesNothingHalfDoneAndIsRedoneNextTime) {
  Json r = record({{"cash", "lots"}});
  r.erase("score");
  r.erase("games");
  net_->setRule(
      [](const HttpRequest& q) { return q.method == "PATCH" ? Fault::Refused : Fault::None; });
  loadAgain(r);
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(UI::doneLoading);
  Json after = tree("users/" + uid_);
  EXPECT_EQ(after["cash"], 5);  // the book's, opened with the new record's balance
  EXPECT_FALSE(after.contains("score"));
  EXPECT_FALSE(after.contains("games"));
  net_->setRule({});
  log_->clear();
  restartGame();
  ASSERT_TRUE(loaded());
  after = tree("users/" + uid_);
  EXPECT_EQ(after["cash"], 5);
  EXPECT_EQ(after["score"], 0);
  EXPECT_EQ(after["games"], 0);
  EXPECT_EQ(after["refID"], "adaob12");
}

TEST_F(Returning, RecordWithoutCashGetsTheInitialKeysAndKeepsTheRest) {
  Json r = record({{"cash", "lots"},  // unreadable
                   {"leg", "true"},
                   {"pendingCash", 3},
                   {"cashx_out", 100},
                   {"referredBy", "inviter-uid"},
                   {"char", {{"pobo2", {{"id", "pobo2"}}}}},
                   {"invites", {{"friend-uid", {{"id", "friend-uid"}}}}},
                   {"transactions",
                    {{"2024-05-01 (Token)", {{"date", "2024/05/01 10:00:00"}, {"info", "x"}}}}}});
  r.erase("name");
  r.erase("gems");
  loadAgain(r, 100);
  ASSERT_TRUE(loaded());
  Json after = tree("users/" + uid_);
  EXPECT_EQ(after["cash"], 5);
  EXPECT_EQ(after["name"], "ada obi");  // missing: written
  EXPECT_EQ(after["gems"], 0);
  EXPECT_EQ(after["score"], 900);  // kept, not the local 100
  EXPECT_EQ(after["games"], 10);
  EXPECT_EQ(after["refID"], "adaob12");
  EXPECT_EQ(after["referredBy"], "inviter-uid");
  EXPECT_EQ(after["leg"], "true");
  EXPECT_EQ(after["cashx_out"], 100);
  EXPECT_EQ(after["char"], Json({{"pobo", {{"id", "pobo"}}}, {"pobo2", {{"id", "pobo2"}}}}));
  EXPECT_EQ(after["invites"], r["invites"]);
  EXPECT_EQ(after["transactions"], r["transactions"]);
  EXPECT_EQ(after["pendingCash"], 3);  // offered as for any record, kept until claimed
  EXPECT_EQ(TestFBHolder::calls.cash.size(), 1u);
  EXPECT_TRUE(log_->contains("User data is null, creating new Data"));
  EXPECT_FALSE(FBHolder::bonused);
  EXPECT_EQ(FBHolder::myHighScore, 900);
  EXPECT_EQ(FBHolder::gamesPlayed, 10);
  EXPECT_EQ(FBHolder::me.cash, 5);
  EXPECT_EQ(TestFBHolder::calls.invitePanels, 0);  // the code it had stays
}

// The settings are taken in a fixed order and reading ends at the first gap. Without "gold" the
// version 9 and the reward 50 are in, but the minimum and both flags keep their start values. The
// two flags stand together: a missing "cash_leaderboard" leaves isGem false too.
TEST_F(ProfileLoad, GameSettingsStopAtTheFirstMissingKey) {
  struct Case {
    const char* what;
    std::vector<std::string> drop;
    int version, inviteReward;
    float gold;
    int minimum;
    bool isGem, isCash;
  };
  const Case cases[] = {
      {"all keys", {}, 9, 50, 5000, 100, true, true},
      {"no cash_leaderboard", {"cash_leaderboard"}, 9, 50, 5000, 100, false, false},
      {"no gold", {"gold"}, 9, 50, 0, 0, false, false},
      {"no version", {"version"}, 0, 0, 0, 0, false, false},
  };
  int player = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json info = cloud::LocalCloud::defaultInfo();
    for (const auto& k : c.drop) info.erase(k);
    put("info", info);
    // On the first pass no game is running yet and signInFirstTime() starts it. Later passes must
    // drop the stored token before the restart, or the previous player would be signed in again.
    if (world_) {
      Credentials::store().erase(LocalSocialLogin::kTokenKey);  // a new player each time
      restartGame();
    }
    std::string uid = signInFirstTime("Ada Obi", "ada" + std::to_string(++player) + "@example.com");
    EXPECT_FALSE(uid.empty());
    EXPECT_EQ(FBHolder::version, c.version);
    EXPECT_EQ(Multiplayer::inviteReward, c.inviteReward);
    EXPECT_EQ(Multiplayer::gold, c.gold);
    EXPECT_EQ(ListViewScript::minimum, c.minimum);
    EXPECT_EQ(FBHolder::isGem, c.isGem);
    EXPECT_EQ(FBHolder::isCash, c.isCash);
    // The line is expected when no key was dropped, that is, when the reading got to its end.
    EXPECT_EQ(log_->contains("Gem Leaderboard: true Cash Leaderboard: true"), c.drop.empty());
    log_->clear();
  }
}

TEST_F(ProfileLoad, BonusCountryRaisesTheReferralReward) {
  HttpResponse geo;
  geo.status = 200;
  geo.body = R"({"country":"Canada","continent":"North America","city":"Toronto"})";
  // Set before the sign-in starts the game, because the country is looked up once, during
  // start-up. For this country the reward becomes 150 where the settings alone give 50.
  answerGeolocation(geo);
  signInFirstTime();
  EXPECT_EQ(FBHolder::invReward, 2);
  EXPECT_EQ(Multiplayer::inviteReward, 150);
}

TEST_F(Returning, UpdateDatabaseWritesTheCountersAndUpdateCharsTheCharacters) {
  loadAgain(record({}));
  ASSERT_TRUE(loaded());
  GameCode::gamesPlayed = 4;
  GameCode::highScore = 1500;
  FBHolder::watched = 2;
  GameCode::characters = {"pobo", "pobo3"};
  fb_->updateChars();
  flush();
  Json r = tree("users/" + uid_);
  EXPECT_EQ(r["games"], 14);
  EXPECT_EQ(r["score"], 1500);
  // The videos watched and the owned characters are the book's: a purchase grants them.
  EXPECT_EQ(r["watched"], 0);
  EXPECT_EQ(r["char"], Json({{"pobo", {{"id", "pobo"}}}}));
  EXPECT_EQ(GameCode::gamesPlayed, 0);
  EXPECT_EQ(FBHolder::myHighScore, 1500);
  EXPECT_TRUE(log_->contains("Character Database Updated"));
  EXPECT_TRUE(log_->contains("Updated Database"));
}

}  // namespace
}  // namespace pobo::test
