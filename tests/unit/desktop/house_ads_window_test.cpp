// House ads and the fortune wheel in the real window on the embedded cloud: a player signs in (a
// new day gives the free spin), opens the shop at the wheel, spins, and the award panel shows the
// prize under the pointer. With POBO_SCREENSHOT_DIR set, the pictures go there too.

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "desktop/HouseAdOverlay.h"
#include "desktop/SceneGeometry.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "game/SpinScript.h"
#include "platform/Engine.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

class AdsWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    openStores();
    startWindow();
  }
  void shoot(const std::string& name) { ASSERT_FALSE(WindowTest::shoot(name).empty()) << name; }
};

TEST_F(AdsWindow, ASignedInPlayerSpinsTheFreeSpinAndClaimsThePrizeUnderThePointer) {
  signIn("Wheel Tester", "wheel@example.com", "wheel's password");
  ASSERT_TRUE(frameUntil([&] { return SpinScript::maxSpins == 15; })) << "the new day's spins";
  EXPECT_EQ(SpinScript::spins, 1);
  // A new player is asked for a friend's code first; skipping it opens the bonus award.
  ASSERT_TRUE(frameUntil([&] { return shown("invitePanel"); }));
  press("inviteSkip");
  ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); }));
  // Whatever the new day opened over the menu is put away; the shop opens at the wheel.
  for (const char* panel : {"RewardPanel", "awardPanel"})
    if (GameObject* p = find(panel)) p->setActive(false);
  Multiplayer::ui->shopPanel->setActive(true);
  find("shopScroll")->getComponent<ScrollView>()->verticalNormalizedPosition = 0;
  ASSERT_TRUE(frameUntil([&] { return shown("spinButton"); }));
  auto* wheel = runner_->engine().scene().findComponent<SpinScript>();
  ASSERT_NE(wheel, nullptr);
  find("spinButton")->getComponent<Button>()->click();
  ASSERT_TRUE(frameUntil([&] { return wheel->turn && wheel->counter > 60; }));
  EXPECT_EQ(SpinScript::spins, 0);
  EXPECT_EQ(SpinScript::maxSpins, 14);
  shoot("wheel_spinning_540x960");
  ASSERT_TRUE(frameUntil([&] { return !wheel->turn; }, 60));
  const SpinScript::Prize prize = SpinScript::prizeAt(wheel->wheelAngle());
  ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); }));
  Text* amount = find("awardAmount")->getComponent<Text>();
  EXPECT_EQ(amount->text, "+ " + std::to_string(prize.amount));
  shoot("wheel_award_540x960");
}

// The revive offer played through in the window: the panel's accept control, the house card
// holding the game still with its countdown, the close control, and play going on.
TEST_F(AdsWindow, TheReviveOfferPlaysThroughTheHouseVideoInTheWindow) {
  ASSERT_TRUE(frameUntil([&] { return runner_->ads().isRewardedVideoReady("reward"); }));
  ASSERT_TRUE(enterSinglePlayer(runner_->engine()));
  GameCode* game = GameCode::game;
  const int w = runner_->engine().width(), h = runner_->engine().height();

  tap({w / 2.0f, h / 2.0f});  // the first touch ends the tutorial hint
  ASSERT_TRUE(GameCode::running);
  // The last life lost, the coin toss about to say 0, three final deaths counted.
  GameCode::adInterval = 0;
  GameCode::life = 0;
  PlayerPhysics::reviveInterval = 2;
  for (uint64_t s = 1;; ++s) {
    Random::seed(s);
    if (Random::range(0, 1) == 0) {
      Random::seed(s);
      break;
    }
  }
  game->playerBody()->finalizeDeath();
  ASSERT_TRUE(shown("extraLifePanel"));
  tap(boxOf(*find("reviveYes")).centre);
  ASSERT_TRUE(runner_->ads().card()) << "the accept control shows the video";
  const uint64_t framesBefore = runner_->engine().frameCount();
  tap({w / 2.0f, h / 2.0f});  // not the close control
  EXPECT_TRUE(runner_->ads().card());
  EXPECT_EQ(runner_->engine().frameCount(), framesBefore) << "the game is held still";
  for (int i = 0; i < 320; ++i) ASSERT_TRUE(runner_->frame(1.0 / 60));
  ASSERT_TRUE(runner_->ads().card()->watched);
  tap(HouseAdOverlay::closeBox(w, h).centre);
  EXPECT_FALSE(runner_->ads().card());
  ASSERT_TRUE(frameUntil([&] { return GameCode::life == 1; }, 5));
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(shown("gameOverPanel"));
  EXPECT_TRUE(log_.anyContains("Extra Life Received!"));
}

}  // namespace
}  // namespace pobo
