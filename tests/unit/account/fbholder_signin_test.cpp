// Sign-in from the profile button, the first record, a returning player after a restart,
// logging out.
#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/LocalSignIn.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;
using SignIn = AccountFlow;

bool active(HeadlessWorld& w, const char* name) {
  GameObject* o = w.scene().find(name);
  return o && o->activeSelf();
}

TEST_F(SignIn, FirstSignInWritesTheInitialRecordAndAReferralCode) {
  GameCode::highScore = 320;  // the local best
  std::string uid = signInFirstTime("Ada Obi", "ada@example.com");
  ASSERT_GE(uid.size(), 7u);
  std::string path = "/db/users/" + uid + ".json";

  // The initial record's own keys are written once; its money is the backend's book.
  std::vector<Json> initial;
  for (const auto& r : requests())
    if (r.method == "PATCH" && r.path() == path && r.body.find("\"refID\"") != std::string::npos)
      initial.push_back(Json::parse(r.body));
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial[0], Json::parse(R"({"name":"ada obi","id":")" + uid +
                                    R"(","refID":"","email":"ada@example.com",)"
                                    R"("photoUrl":"","score":320,"games":0})"));

  std::string code = "ada o" + lowerCased(uid.substr(2, 5));
  Json record = tree("users/" + uid);
  EXPECT_EQ(record["refID"], code);
  EXPECT_EQ(record["gems"], 50);  // the book's starting gems
  EXPECT_EQ(record["pendingCash"], 0);
  EXPECT_EQ(record["cashx_out"], 0);
  EXPECT_EQ(record["cash"], 5);
  EXPECT_EQ(record["score"], 320);
  EXPECT_EQ(record["name"], "ada obi");
  EXPECT_EQ(record["country"], "Ghana");
  // A new day for a new player, on the backend's clock: its reward stays unpaid until a claim
  // pays it.
  EXPECT_EQ(record["today"], 14);
  EXPECT_EQ(record["unpaidDay"], 1);
  EXPECT_EQ(record["rewardDayXY"], 1);
  EXPECT_EQ(record["todays_gems"], 0);

  EXPECT_EQ(FBHolder::userName, "ada obi");
  EXPECT_EQ(FBHolder::email, "ada@example.com");
  EXPECT_EQ(FBHolder::refID, code);
  EXPECT_EQ(FBHolder::me.refID, code);
  EXPECT_EQ(GameCode::gems, 50);
  EXPECT_EQ(FBHolder::myCash, 5);  // the new record's balance
  EXPECT_FALSE(FBHolder::bonused);
  EXPECT_EQ(FBHolder::rewardDay, 1);
  EXPECT_EQ(fb_->profile_name->text, "ada obi");
  EXPECT_TRUE(active(*world_, "cashPanel"));
  EXPECT_TRUE(active(*world_, "cashPanel2"));
  EXPECT_TRUE(active(*world_, "loaderPanel"));  // raised; the screen controller hides it
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_FALSE(fb_->isLoggedIn);
  EXPECT_FALSE(fb_->ready);
  EXPECT_EQ(TestFBHolder::calls.invitePanels, 1);
  EXPECT_EQ(TestFBHolder::calls.dailyRewards, 1);
  EXPECT_EQ(SpinScript::spins, 1);  // the book's free spin of the day
  EXPECT_EQ(SpinScript::maxSpins, 15);
  EXPECT_EQ(Prefs::getInt("max_spins"), 15);
  EXPECT_TRUE(log_->contains("User Logged in"));
  EXPECT_TRUE(log_->contains("New User Data"));
  EXPECT_TRUE(log_->contains("Profile set to ada obi"));

  // The login token lives in the credential store only, never in a log line or the prefs.
  std::string token = Credentials::store().get(LocalSocialLogin::kTokenKey);
  ASSERT_FALSE(token.empty());
  EXPECT_FALSE(Prefs::hasKey(LocalSocialLogin::kTokenKey));
  EXPECT_FALSE(log_->anyContains(token));
}

TEST_F(SignIn, ReturningPlayerIsSignedInAfterARestart) {
  std::string uid = signInFirstTime();
  GameCode::gems = 77;
  log_->clear();
  restartGame();
  ASSERT_TRUE(stepUntil([&] { return log_->anyContains("No need to generate Ref ID: "); }));
  ASSERT_TRUE(claimsSettled());
  EXPECT_TRUE(log_->contains("Already Logged In"));
  EXPECT_TRUE(log_->contains("User Data found"));
  EXPECT_EQ(prompt_.asked, 1);  // only the first run asked
  EXPECT_EQ(FBHolder::userID, uid);
  EXPECT_EQ(FBHolder::userName, "ada obi");
  EXPECT_EQ(fb_->profile_name->text, "ada obi");
  EXPECT_EQ(GameCode::gems, 50);  // the record's value replaces the phone's
  EXPECT_EQ(FBHolder::myCash, 5);
  EXPECT_TRUE(FBHolder::bonused);
  EXPECT_EQ(TestFBHolder::calls.invitePanels, 0);
  EXPECT_FALSE(log_->contains("New User Data"));  // not created again
}

TEST_F(SignIn, CancelledDialogChangesNothing) {
  prompt_.answer.reset();
  startGame();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
  fb_->FBLogin();
  world_->step(10);
  EXPECT_EQ(prompt_.asked, 1);
  EXPECT_FALSE(log_->contains("User Logged in"));
  EXPECT_EQ(FBHolder::userName, "");
  EXPECT_EQ(count("POST", "/local/login"), 0);
}

TEST_F(SignIn, LogoutKeepsTheBalancesAndShowsTheSignInText) {
  std::string uid = signInFirstTime();
  FBHolder::myCash = 120;
  fb_->FBLogout();
  EXPECT_TRUE(log_->contains("Logging Out"));
  EXPECT_EQ(FBHolder::userName, "");
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  EXPECT_FALSE(active(*world_, "cashPanel"));
  EXPECT_FALSE(active(*world_, "cashPanel2"));
  EXPECT_FALSE(services_->social->isLoggedIn());
  EXPECT_EQ(Credentials::store().get(LocalSocialLogin::kTokenKey), "");
  ASSERT_TRUE(fb_->avatar->encoded());
  EXPECT_TRUE(fb_->avatar->encoded()->empty());
  // The cloud sign-in and the balances stay.
  EXPECT_EQ(FBHolder::userID, uid);
  EXPECT_EQ(FBHolder::myCash, 120);
  EXPECT_EQ(GameCode::gems, 50);
  EXPECT_TRUE(services_->auth->signedIn());
  // The panels stay hidden; a new run finds nobody signed in.
  world_->step(10);
  EXPECT_FALSE(active(*world_, "cashPanel"));
  restartGame();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
}

TEST_F(SignIn, ProfileButtonOpensTheProfileOnceSignedIn) {
  signInFirstTime();
  EXPECT_EQ(TestFBHolder::calls.profileScreens, 0);
  fb_->openProfile();
  EXPECT_EQ(TestFBHolder::calls.profileScreens, 1);
  EXPECT_EQ(prompt_.asked, 1);
}

TEST_F(SignIn, FailedRecordReadLeavesThePlayerNotLoaded) {
  prompt_.answer = SignInEntry{"Ada Obi", "ada@example.com", "ada's password", true};
  startGame();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
  net_->setRule([](const HttpRequest& r) {
    return r.method == "GET" && r.path().rfind("/db/users/", 0) == 0 ? Fault::Refused : Fault::None;
  });
  fb_->FBLogin();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No User Data"); }));
  world_->step(10);
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_FALSE(log_->contains("Finalizing Log In..."));
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  EXPECT_FALSE(active(*world_, "cashPanel"));
}

}  // namespace
}  // namespace pobo::test
