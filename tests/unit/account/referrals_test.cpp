// Referrals on the embedded cloud: the owner of a code is paid once for each player who
// signed up with it, a code is refused when it is the player's own, and a failed code query
// leaves the dialog open. The invitee lookups answer on several workers at once.
#include <gtest/gtest.h>

#include <mutex>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "platform/scene/Scene.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;

class Referrals : public AccountFlow {
 protected:
  void SetUp() override {
    AccountFlow::SetUp();
    if (HasFatalFailure()) return;
    uid_ = signInFirstTime();
    mp_ = &world_->scene().create("Multiplayer").addComponent<Multiplayer>();
    world_->step();
    // "invite_reward" 50 and a bonus country's 100, as the backend pays it.
    Multiplayer::inviteReward = 150;
    put("users/" + uid_ + "/country", "United Kingdom");
    TestFBHolder::calls.cash.clear();
  }
  // A player who signed up with `code`, naming `referredBy` as their inviter.
  void invitee(const std::string& id, const std::string& code, const std::string& referredBy) {
    put("users/" + id, Json{{"id", id},
                            {"name", "Friend " + id},
                            {"refID", id + "code"},
                            {"referredBy", referredBy},
                            {"photoUrl", ""}});
    put("invites/" + code + "/" + id, Json{{"id", id}});
  }
  // Opens the invite list and waits until the check has paid what it found.
  void openList() {
    mp_->retreiveInvites();
    ASSERT_TRUE(stepUntil([] { return Multiplayer::invState == "" && UI::doneLoading; }));
    flush();
  }
  std::vector<User> rows() {
    std::lock_guard lock(Multiplayer::listsMutex);
    return Multiplayer::invites;
  }
  std::string uid_;
  Multiplayer* mp_ = nullptr;
};

TEST_F(Referrals, ThreeNewReferralsPayOneAwardAndReopeningPaysNothing) {
  for (const char* id : {"inv1", "inv2", "inv3"}) invitee(id, FBHolder::refID, uid_);
  openList();
  using Cash = std::vector<std::pair<int32_t, std::string>>;
  // Three invitees at 150 each come as one award of 450, not three of 150.
  EXPECT_EQ(TestFBHolder::calls.cash, (Cash{{450, " for 3 referrals"}}));
  const Json paid = tree("users/" + uid_ + "/invites");
  for (const char* id : {"inv1", "inv2", "inv3"}) EXPECT_EQ(paid[id]["id"], id) << paid.dump();
  // A row's email carries its paid mark: still "no" on the opening that pays, "yes" on the next
  // one.
  for (const User& r : rows()) EXPECT_EQ(r.email, "no") << r.id;

  openList();
  EXPECT_EQ(TestFBHolder::calls.cash.size(), 1u) << "paid twice";
  ASSERT_EQ(rows().size(), 3u);
  for (const User& r : rows()) EXPECT_EQ(r.email, "yes") << r.id;
}

TEST_F(Referrals, OnlyTheInviterNamedInReferredByIsPaidAndADeletedInviteeStillEndsTheCheck) {
  invitee("both", FBHolder::refID, "someoneElse");  // entered our code, then another one
  invitee("ours", FBHolder::refID, uid_);
  put("invites/" + FBHolder::refID + "/gone", Json{{"id", "gone"}});  // record deleted
  openList();
  using Cash = std::vector<std::pair<int32_t, std::string>>;
  // Three entries sit under the code, but only "ours" counts: "both" names another inviter and
  // "gone" has no user record. That gives 150 and one row.
  EXPECT_EQ(TestFBHolder::calls.cash, (Cash{{150, " for 1 referrals"}}));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].id, "ours");
  EXPECT_TRUE(log_->contains("Proceed to Finalize"));
}

TEST_F(Referrals, ManyLookupsAnsweringTogetherLoseNoCountAndNoRow) {
  constexpr int kPlayers = 24;
  for (int i = 0; i < kPlayers; ++i) invitee("p" + std::to_string(i), FBHolder::refID, uid_);
  openList();
  ASSERT_EQ(TestFBHolder::calls.cash.size(), 1u);
  // A lost count would lower the total of 24 * 150 = 3600, and a lost row would shorten the list
  // checked next.
  EXPECT_EQ(TestFBHolder::calls.cash[0].first, 150 * kPlayers);
  EXPECT_EQ(rows().size(), static_cast<size_t>(kPlayers));
  EXPECT_EQ(tree("users/" + uid_ + "/invites").size(), static_cast<size_t>(kPlayers));
}

TEST_F(Referrals, EnteringACodeLinksThePlayerToItsOwnerAndOwnCodesAreRefused) {
  const struct {
    std::string typed;
    const char* toast;
  } refused[] = {{"", "No Invite? Cancel the dialog"},
                 {"  " + FBHolder::refID + " ", "You cannot use your own refferal code"}};
  for (const auto& c : refused) {
    mp_->activateCode(c.typed);
    world_->step();
    EXPECT_TRUE(log_->contains(c.toast)) << c.typed;
  }
  std::string upper = FBHolder::refID;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The loop above already logged this same toast, so without clearing, the check below would pass
  // on the old line.
  log_->clear();
  mp_->activateCode(upper);
  world_->step();
  EXPECT_TRUE(log_->contains("You cannot use your own refferal code"));

  put("users/owner1", Json{{"id", "owner1"}, {"name", "Owner One"}, {"refID", "ownerabc12"}});
  // Capitals and the trailing space are deliberate: the code must still match the stored
  // "ownerabc12".
  mp_->activateCode("OwnerABC12 ");
  ASSERT_TRUE(stepUntil([&] { return log_->contains("You were invited by Owner One"); }));
  flush();
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_TRUE(Multiplayer::close2);
  EXPECT_EQ(tree("invites/ownerabc12/" + uid_ + "/id"), uid_);
  EXPECT_EQ(tree("users/" + uid_ + "/referredBy"), "owner1");

  // The accepted code set this to true; resetting it shows that the unknown code does not set it
  // again.
  Multiplayer::close2 = false;
  mp_->activateCode("nobodyxyz1");
  ASSERT_TRUE(stepUntil(
      [&] { return log_->contains("User not found, ensure the referral code is correct"); }));
  EXPECT_FALSE(Multiplayer::close2) << "the dialog stays open";
}

TEST_F(Referrals, AFailedCodeQueryEndsTheOverlayLeavesTheDialogOpenAndSaysSo) {
  // The backend, which looks the code up, cannot be reached.
  net_->setRule([](const HttpRequest& r) {
    return r.path() == "/economy/referral" ? Fault::Refused : Fault::None;
  });
  Multiplayer::close2 = true;
  mp_->activateCode("ownerabc12");
  EXPECT_FALSE(UI::doneLoading);
  ASSERT_TRUE(stepUntil(
      [&] { return log_->contains("Could not check the referral code, please try again"); }));
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_FALSE(Multiplayer::close2);
}

}  // namespace
}  // namespace pobo::test
