// Sign-in faults found when the account was tried as a new user would: a failed record read,
// a second player on the same machine, a logout racing a load, a refused stored login,
// out-of-range values in a record, loads that cannot finish.
#include <gtest/gtest.h>

#include <climits>

#include "account/CloudValues.h"
#include "account/FBHolder.h"
#include "account/LocalSignIn.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

#include "account/EconomyClient.h"
#include "platform/prefs/Prefs.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;
using Repairs = AccountFlow;

bool isUserRead(const HttpRequest& r) {
  return r.method == "GET" && r.path().rfind("/db/users/", 0) == 0;
}

// A failed record read adopts nobody: no name, no user id, so no later sync writes the phone's
// counters over the record; the overlay goes with a toast; the profile button tries again.
TEST_F(Repairs, AFailedRecordReadAdoptsNobodyAndTheProfileButtonTriesAgain) {
  std::string uid = signInFirstTime();
  put("users/" + uid + "/games", 10);
  put("users/" + uid + "/score", 900);
  log_->clear();
  restartGame();
  net_->setRule([](const HttpRequest& r) { return isUserRead(r) ? Fault::Refused : Fault::None; });
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No User Data"); }));
  world_->step(10);
  EXPECT_EQ(FBHolder::userName, "");
  EXPECT_EQ(FBHolder::userID, "");
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_FALSE(fb_->signingIn);
  EXPECT_EQ(Multiplayer::messageToast.take(),
            "Your profile could not be loaded. Please try again.");
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  GameCode::gamesPlayed = 2;
  GameCode::highScore = 50;
  fb_->updateDatabase();  // what a finished game would run
  flush();
  EXPECT_EQ(tree("users/" + uid + "/games"), 10);
  EXPECT_EQ(tree("users/" + uid + "/score"), 900);

  net_->setRule({});
  log_->clear();
  fb_->openProfile();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("Finalizing Log In..."); }));
  EXPECT_EQ(FBHolder::userID, uid);
  EXPECT_EQ(FBHolder::gamesPlayed, 12);
}

// A second player signing in on the machine starts from their own record, not from what the
// first one left in memory.
TEST_F(Repairs, ASecondPlayerStartsFromTheirOwnRecord) {
  std::string first = signInFirstTime("Ada Obi", "ada@example.com");
  put("users/" + first + "/leg", "true");
  earn(first, 395);  // 400 with the new record's 5
  log_->clear();
  restartGame();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("Finalizing Log In..."); }));
  ASSERT_TRUE(stepUntil([&] { return FBHolder::myCash == 400; }));
  ASSERT_TRUE(fb_->isLegit);
  // A claim of the first player not sent yet (the game closed before it went out).
  Prefs::setString(EconomyClient::kPrefsKey,
                   Json::array({{{"uid", first},
                                 {"id", "0123456789abcdef0123456789abcdef"},
                                 {"kind", "pickups"},
                                 {"body", {{"seconds", 60}, {"cash", 30}, {"gems", 0}}}}})
                       .dump());

  fb_->FBLogout();
  log_->clear();
  prompt_.answer = SignInEntry{"Bo Lee", "bo@example.com", "pass-bo@example.com", true};
  fb_->openProfile();
  ASSERT_TRUE(stepUntil(
      [&] { return log_->anyContains("New Ref ID: ") && log_->contains("Finalizing Log In..."); }));
  flush();
  world_->step();
  std::string second = FBHolder::userID;
  ASSERT_NE(second, first);
  EXPECT_FALSE(fb_->isLegit);
  // The second player's claims are answered; the first player's waits.
  ASSERT_TRUE(stepUntil([&] { return EconomyClient::waiting().size() == 1; }));
  EXPECT_EQ(FBHolder::rewardDay, 1);  // a new player's first day
  EXPECT_EQ(FBHolder::myCash, 5);
  EXPECT_EQ(FBHolder::cashout, 0);
  EXPECT_EQ(FBHolder::watched, 0);
  flush();
  Json r = tree("users/" + second);
  EXPECT_EQ(r["cash"], 5);
  EXPECT_FALSE(r.contains("leg"));
  EXPECT_EQ(r["todays_cash"], 0);
  // The first player's claim waits for them, and is theirs when they come back.
  auto waiting = EconomyClient::waiting();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].uid, first);
  EXPECT_EQ(tree("users/" + first + "/cash"), 400);
}

// A logout while a sign-in's load is still on its way: the load's hand-off is dropped.
TEST_F(Repairs, ALogoutIsNotUndoneByALoadStillOnItsWay) {
  std::string uid = signInFirstTime();
  fb_->FBLogout();
  log_->clear();
  net_->setSlowMs(400);
  net_->setRule([](const HttpRequest& r) { return isUserRead(r) ? Fault::Slow : Fault::None; });
  fb_->FBLogin();  // the dialog answers at once; the record read takes its time
  ASSERT_TRUE(stepUntil([&] {
    return log_->contains("User signed in Name: ada obi\n Email: ada@example.com\n ID: " + uid +
                          "\nPhoto URL: ");
  }));
  fb_->FBLogout();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("User Data found"); }));
  flush();
  world_->step(20);
  EXPECT_FALSE(log_->contains("Finalizing Log In..."));
  EXPECT_EQ(FBHolder::userName, "");
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  EXPECT_FALSE(fb_->signingIn);
}

// A stored login the identity service refuses is forgotten, with a toast; the profile button
// then opens the sign-in dialog again.
TEST_F(Repairs, ARefusedStoredLoginIsForgottenAndTheDialogComesBack) {
  signInFirstTime();
  log_->clear();
  restartGame([] { Credentials::store().set(LocalSocialLogin::kTokenKey, "no-such-token"); });
  ASSERT_TRUE(stepUntil([&] { return log_->anyContains("Sign in error: INVALID_IDP_RESPONSE"); }));
  world_->step(5);
  EXPECT_EQ(Multiplayer::messageToast.take(), "Your sign-in was refused. Please sign in again.");
  EXPECT_FALSE(services_->social->isLoggedIn());
  EXPECT_EQ(Credentials::store().get(LocalSocialLogin::kTokenKey), "");
  EXPECT_TRUE(UI::doneLoading);
  int asked = prompt_.asked;
  fb_->openProfile();
  EXPECT_EQ(prompt_.asked, asked + 1);
  ASSERT_TRUE(stepUntil([&] { return log_->contains("Finalizing Log In..."); }));
}

// Values the operator (or anyone) left out of range are clamped or refused with an error line;
// nothing overflows (the sanitizer build would stop at it).
TEST_F(Repairs, OutOfRangeRecordValuesAreClampedOrRefused) {
  struct Case {
    const char* name;
    Json values;
    int localGames;
    int rewardDay;      // after the daily step
    int gamesPlayed;    // the profile's total
    size_t prizes;      // awards offered
    const char* error;  // in an error line
  } cases[] = {
      {"reward day at the top of the range",
       {{"rewardDayXY", INT_MAX}, {"today", 13}},
       0,
       1000001,
       10,
       0,
       "Reward day out of range"},
      {"negative reward day",
       {{"rewardDayXY", -5}, {"today", 13}},
       0,
       1,
       10,
       0,
       "Reward day out of range"},
      {"a prize no whole amount holds",
       {{"pendingCash", 1e30}},
       0,
       4,
       10,
       0,
       "Pending prize out of range"},
      {"a prize beyond any competition",
       {{"pendingCash", 2e6}},
       0,
       4,
       10,
       0,
       "Pending prize out of range"},
      {"a negative prize", {{"pendingCash", -3}}, 0, 4, 10, 0, "Pending prize out of range"},
      {"games at the top of the range", {{"games", INT_MAX}}, 3, 4, INT_MAX, 0, ""},
  };
  std::string uid = signInFirstTime();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json rec = {{"name", "ada obi"}, {"id", uid},   {"refID", "adaob12"},
                {"cash", 40},        {"gems", 12},  {"score", 9},
                {"games", 10},       {"today", 14}, {"rewardDayXY", 4}};
    for (auto& [k, v] : c.values.items()) rec[k] = v;
    putRecord(uid, rec);
    log_->clear();
    restartGame([&] { GameCode::gamesPlayed = c.localGames; });
    ASSERT_TRUE(stepUntil([&] { return log_->contains("Finalizing Log In..."); }));
    ASSERT_TRUE(claimsSettled());
    flush();
    world_->step();
    EXPECT_EQ(FBHolder::rewardDay, c.rewardDay);
    EXPECT_EQ(FBHolder::gamesPlayed, c.gamesPlayed);
    EXPECT_EQ(TestFBHolder::calls.cash.size(), c.prizes);
    if (*c.error) {
      EXPECT_TRUE(log_->anyContains(c.error));
    }
  }
}

// Counters that take awards and games stop at the ends of their range instead of wrapping.
TEST(AddClamped, StopsAtTheEndsOfTheRange) {
  struct Case {
    int32_t a;
    int64_t b;
    int32_t sum;
  } cases[] = {{INT_MAX - 10, 50, INT_MAX},    {INT_MAX, 3, INT_MAX},
               {INT_MIN + 1, -5, INT_MIN},     {40, 2, 42},
               {0, int64_t{1} << 40, INT_MAX}, {7, -(int64_t{1} << 40), INT_MIN}};
  for (auto& c : cases) EXPECT_EQ(addClamped(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

// A load the player waits on ends the loading overlay on every path, with a toast where the
// player must know.
TEST_F(Repairs, TheLoadingOverlayEndsOnEveryPath) {
  std::string uid = signInFirstTime();
  struct Case {
    const char* name;
    std::function<Fault(const HttpRequest&)> rule;
    const char* toast;
  } cases[] = {
      {"record read timed out",
       [](const HttpRequest& r) { return isUserRead(r) ? Fault::Timeout : Fault::None; },
       "Your profile could not be loaded. Please try again."},
      {"cloud sign-in failed",
       [](const HttpRequest& r) {
         return r.path().find("signInWithIdp") != std::string::npos ? Fault::Refused : Fault::None;
       },
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->clear();
    restartGame([&] { net_->setRule(c.rule); });
    ASSERT_TRUE(stepUntil([&] { return fb_->startupSettled(); }, 40));
    EXPECT_TRUE(UI::doneLoading);
    EXPECT_EQ(Multiplayer::messageToast.take(), c.toast);
    net_->setRule({});
  }
}

}  // namespace
}  // namespace pobo::test

namespace pobo::test {
namespace {

// Games the phone counted are added to the record's once: three starts without playing keep
// the record at 13, not 13, 16, 19.
TEST_F(Repairs, TheGamesCountIsAddedOnceNotAtEveryStart) {
  std::string uid = signInFirstTime();
  put("users/" + uid + "/games", 10);
  Prefs::setInt("gamesPlayed", 3);  // three games played before signing in
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    log_->clear();
    // What GameCode's scene start reads.
    restartGame([] { GameCode::gamesPlayed = Prefs::getInt("gamesPlayed"); });
    ASSERT_TRUE(stepUntil([&] { return log_->contains("Finalizing Log In..."); }));
    flush();
    world_->step();
    EXPECT_EQ(tree("users/" + uid + "/games"), 13);
    EXPECT_EQ(FBHolder::gamesPlayed, 13);
    EXPECT_EQ(Prefs::getInt("gamesPlayed"), 0);
  }
}

}  // namespace
}  // namespace pobo::test
