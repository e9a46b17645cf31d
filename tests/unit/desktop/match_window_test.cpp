// A one-against-one match in the real window against a second player on the embedded cloud
// (its backend and database reached in-process): the bet panel, the pairing panel, the
// match-up card once it has slid in, the 1v1 game with the opponent's body, and the backend's
// result. The pictures go to $POBO_SCREENSHOT_DIR when it is set (the screenshots script sets
// it to docs/screenshots), else to a temporary folder.

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "cloud/LocalCloud.h"
#include "competitions/MatchDriver.h"
#include "desktop_support.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "platform/Engine.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/cloud/backend_support.h"
#include "window_support.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

class MatchWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    openStores();
    startWindow();
    signIn();
    // A new player's first day: the day's reward and the awards are claimed, the referral
    // dialog skipped.
    ASSERT_TRUE(frameUntil([&] { return shown("claimDaily") && FBHolder::isGem; }));
    ASSERT_TRUE(frameUntilBoardClosed([&] {
      for (const char* control : {"claimDaily", "claimButton", "inviteSkip"})
        if (shown(control)) press(control);
      return text("profile_name") == "ada obi" && !shown("awardPanel") && !shown("RewardPanel") &&
             !shown("invitePanel") && shown("menuPanel");
    })) << openPanels();
    cloud::LocalCloud* local = cloud_->localCloud();
    send_ = [local](const std::string& method, const std::string& target, const std::string& body,
                    HttpHeaders headers) {
      HttpRequest r;
      r.method = method;
      r.url = std::string(CloudSetup::kLocalBase) + target;
      r.body = body;
      r.headers = std::move(headers);
      return local->handle(r);
    };
    bob_ = cloud::test::backendPlayer(send_, "tunde", "");
    for (const std::string& uid : {FBHolder::userID, bob_.uid})
      local->backend().run(
          [&](cloud::backend::Tournaments& t, int64_t nowMs) { t.credit(uid, 1000000, nowMs); });
  }
  // What is open, for a failure's message.
  std::string openPanels() {
    std::string out = "open:";
    for (const auto& root : runner_->engine().scene().roots())
      if (root->activeInHierarchy()) out += " " + root->name;
    return out;
  }
  // The picture as saved, read back: a screen of many colours, not a blank one.
  void shoot(const std::string& name) {
    const std::string path = shootClear(name);
    ASSERT_FALSE(path.empty()) << name;
    SurfacePtr shot = test::loadPng(path);
    ASSERT_TRUE(shot);
    EXPECT_GT(test::distinctColors(shot.get()), 8) << name;
  }
  // The second player's own half of the live record.
  void bobWrites(const std::string& matchID, const Json& values) {
    HttpResponse r = send_(
        "PATCH", "/db/matches/pobo/" + matchID + "/" + bob_.uid + ".json?auth=" + bob_.idToken,
        values.dump(), {});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  cloud::test::Sender send_;
  cloud::test::BackendPlayer bob_;
};

TEST_F(MatchWindow, BetPairingMatchUpGameAndResult) {
  UI& ui = *Multiplayer::ui;
  press("multi");
  press("oneVOneButton");
  for (int i = 0; i < 3; ++i) press("plus");
  EXPECT_EQ(ui.stakeText->text, "1,000");
  shoot("match_bet_540x960");

  press("start");
  MatchDriver& driver = *MatchDriver::instance();
  ASSERT_TRUE(frameUntil([&] { return driver.phase() == MatchDriver::Phase::Matched; }));
  EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Host);
  frames(2);
  EXPECT_EQ(ui.statusText->text, "Waiting for Opponent");
  shoot("match_pairing_540x960");

  cloud::test::Answer paired = bob_.pair(100000);
  ASSERT_TRUE(paired.ok()) << paired.body;
  const std::string id = driver.matchID();
  ASSERT_EQ(paired.body["data"].value("matchID", ""), id);
  bobWrites(id, {{"name", "tunde"},
                 {"photo", ""},
                 {"ready", "False"},
                 {"score", 0},
                 {"life", 3},
                 {"x", 520.0},
                 {"y", 900.0}});
  // The card slides in; the host lays out the stage and says ready; the opponent says so too.
  ASSERT_TRUE(frameUntil([&] { return !ui.displayingMatchUp && Multiplayer::ready; }));
  bobWrites(id, {{"ready", "True"}});
  ASSERT_TRUE(frameUntil([] { return UI::matchTimer > 0; })) << "no countdown";
  frames(1);
  EXPECT_EQ(ui.winningsText->text, "TOTAL WINNINGS : N2000");
  EXPECT_EQ(ui.statusText->text, "Starting match...");
  shoot("match_up_540x960");

  ASSERT_TRUE(bob_.onMatch("ready", id).ok());
  ASSERT_TRUE(frameUntil([] { return GameCode::running; }));
  bobWrites(id, {{"score", 1}, {"life", 2}, {"x", 520.0}, {"y", 900.0}});
  ASSERT_TRUE(frameUntil([] { return Multiplayer::oppLife == 2; }));
  frames(10);
  EXPECT_TRUE(ui.UIPanel2->activeSelf());
  EXPECT_EQ(ui.p2life->texture, "2life");
  EXPECT_FLOAT_EQ(Player2Physics::X, 520.0f * 540 / 720);
  // Both bodies on the stage: this player's and the opponent's where it reported itself.
  PlayerPhysics* body = GameCode::game->playerBody();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->gameObject().activeInHierarchy());
  shoot("match_game_540x960");

  // The opponent is out with 1; this player, past it, has won.
  bobWrites(id, {{"score", 1}, {"life", 0}});
  ASSERT_TRUE(bob_.onMatch("submit", id, 1).ok());
  ASSERT_TRUE(frameUntil([&] { return driver.phase() == MatchDriver::Phase::Finished; }));
  ASSERT_TRUE(frameUntil([&] { return ui.statusText->text == "ada obi WINS!"; }));
  EXPECT_EQ(bob_.match(id).body["data"]["winnerID"], FBHolder::userID);
  frames(30);  // the rematch control slides up
  EXPECT_EQ(ui.stakeText2->text, "AMOUNT WON : N2000");
  shoot("match_result_540x960");
  // The embedded cloud streamed the record.
  EXPECT_FALSE(log_.contains("Match record stream is silent; reading it instead"));
}

}  // namespace
}  // namespace pobo
