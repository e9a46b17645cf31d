// Referrals between several players of one embedded cloud, each signing in through the dialog
// on the same machine one after another: codes typed by new players, their owners paid at the
// next opening of their invite lists, under the cloud's access rules.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "account/FBHolder.h"
#include "account/LocalSignIn.h"
#include "account/Multiplayer.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;
using Cash = std::vector<std::pair<int32_t, std::string>>;

class ReferralPlayers : public AccountFlow {
 protected:
  struct Player {
    std::string uid, code;
  };

  void SetUp() override {
    AccountFlow::SetUp();
    if (HasFatalFailure()) return;
    HttpResponse geo;  // a bonus country: "invite_reward" 50 plus 100
    geo.status = 200;
    geo.body = R"({"country":"Canada","continent":"North America","city":"Toronto"})";
    answerGeolocation(geo);
    Json info = cloud::LocalCloud::defaultInfo();
    info["invite_reward"] = 50;
    put("info", info);
  }

  // `name` signs in at this machine's game, started afresh without the last player's login;
  // a player seen before gets their own record back.
  Player signIn(const std::string& name) {
    const std::string email = name + "@example.com";
    if (world_) restartGame([] { Credentials::store().erase(LocalSocialLogin::kTokenKey); });
    log_->clear();
    prompt_.answer = SignInEntry{name, email, "pass-" + email, true};
    if (!world_) startGame();
    EXPECT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
    fb_->openProfile();
    EXPECT_TRUE(stepUntil([&] { return log_->contains("Finalizing Log In..."); }));
    flush();
    world_->step();
    mp_ = &world_->scene().create("Multiplayer").addComponent<Multiplayer>();
    world_->step();
    TestFBHolder::calls.cash.clear();
    return {FBHolder::userID, FBHolder::refID};
  }
  // The referral dialog's confirm with `typed` in its field; true when it named the owner.
  bool enterCode(const std::string& typed, const std::string& ownerName) {
    Multiplayer::close = Multiplayer::close2 = false;
    mp_->activateCode(typed);
    const bool named =
        stepUntil([&] { return log_->contains("You were invited by " + ownerName); }, 10);
    flush();
    world_->step();
    return named;
  }
  void openList() {
    mp_->retreiveInvites();
    ASSERT_TRUE(stepUntil([] { return Multiplayer::invState == "" && UI::doneLoading; }));
    flush();
  }
  std::map<std::string, std::string> rows() {  // id -> paid ("yes" / "no")
    std::lock_guard lock(Multiplayer::listsMutex);
    std::map<std::string, std::string> m;
    for (const User& u : Multiplayer::invites) m[u.id] = u.email;
    return m;
  }
  std::vector<std::string> paidList(const std::string& uid) {
    std::vector<std::string> ids;
    const Json paid = tree("users/" + uid + "/invites");
    if (paid.is_object())
      for (const auto& [id, v] : paid.items()) ids.push_back(v.value("id", "?") + "@" + id);
    return ids;
  }

  Multiplayer* mp_ = nullptr;
};

TEST_F(ReferralPlayers, NewPlayersCodesPayTheirOwnersOnceAtTheNextOpening) {
  const Player ada = signIn("ada");
  EXPECT_EQ(Multiplayer::inviteReward, 150);
  const Player ben = signIn("ben");

  std::map<std::string, Player> p;
  for (const char* name : {"cy", "di", "ed"}) {
    p[name] = signIn(name);
    std::string own = p[name].code;
    for (char& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mp_->activateCode(own);
    world_->step();
    EXPECT_TRUE(log_->contains("You cannot use your own refferal code")) << name;
    EXPECT_TRUE(enterCode(" " + ada.code + " ", "ada")) << name;
  }
  // Fay enters Ada's code, then Ben's: she is listed under both, Ben is her inviter.
  p["fay"] = signIn("fay");
  EXPECT_TRUE(enterCode(ada.code, "ada"));
  EXPECT_TRUE(enterCode(ben.code, "ben"));
  EXPECT_EQ(tree("users/" + p["fay"].uid + "/referredBy"), ben.uid);
  // Gus enters Ada's code and his record is deleted afterwards.
  p["gus"] = signIn("gus");
  EXPECT_TRUE(enterCode(ada.code, "ada"));
  put("users/" + p["gus"].uid, nullptr);
  EXPECT_TRUE(tree("invites/" + ada.code).contains(p["gus"].uid));

  signIn("ada");
  EXPECT_EQ(FBHolder::userID, ada.uid);
  openList();
  EXPECT_EQ(TestFBHolder::calls.cash, (Cash{{450, " for 3 referrals"}}));
  std::vector<std::string> three;
  for (const char* name : {"cy", "di", "ed"}) three.push_back(p[name].uid + "@" + p[name].uid);
  std::sort(three.begin(), three.end());
  EXPECT_EQ(paidList(ada.uid), three);
  auto listed = rows();
  EXPECT_EQ(listed.size(), 3u);
  for (const char* name : {"cy", "di", "ed"}) EXPECT_EQ(listed[p[name].uid], "no") << name;
  openList();  // reopened: all paid, nothing more
  EXPECT_EQ(TestFBHolder::calls.cash.size(), 1u);
  for (const auto& [id, paid] : rows()) EXPECT_EQ(paid, "yes") << id;
  EXPECT_EQ(paidList(ada.uid), three);

  signIn("ben");
  openList();
  EXPECT_EQ(TestFBHolder::calls.cash, (Cash{{150, " for 1 referrals"}}));
  EXPECT_EQ(paidList(ben.uid), std::vector<std::string>{p["fay"].uid + "@" + p["fay"].uid});

  signIn("ada");  // another run of Ada's game: the paid list comes from the cloud
  openList();
  EXPECT_TRUE(TestFBHolder::calls.cash.empty());
  EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
}  // namespace pobo::test
