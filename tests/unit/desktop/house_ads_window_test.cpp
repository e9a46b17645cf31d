// House ads and the fortune wheel in the real window on the embedded cloud: a player signs in (a
// new day gives the free spin), opens the shop at the wheel, spins, and the award panel shows the
// prize under the pointer. With POBO_SCREENSHOT_DIR set, the pictures go there too.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "desktop/HouseAdOverlay.h"
#include "desktop/SceneGeometry.h"
#include "desktop_support.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "game/SpinScript.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "screens/SignInDialog.h"
#include "screens/UI.h"

namespace pobo {
namespace {

class AdsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    dir_ = test::tempDir();
    setDataFolder(dir_);
    Prefs::setStore(std::make_shared<SqlitePrefsStore>(SqlitePrefsStore::defaultPath()));
    Credentials::setStore(
        std::make_shared<FileCredentialStore>(FileCredentialStore::defaultPath()));
    cloud_ = std::make_unique<CloudSetup>(Settings{});
    cloud_->install();
    AppOptions o;
    o.language = "english";
    o.screenshotFile = "unused.png";
    runner_ = std::make_unique<DesktopRunner>(o);
    ASSERT_TRUE(runner_->start()) << runner_->error();
  }
  void TearDown() override {
    runner_.reset();
    WorkerPool::shared().waitIdle();
    cloud_.reset();
    resetClassWideState();
    Prefs::setStore(nullptr);
    Credentials::setStore(nullptr);
    setDataFolder("");
  }
  bool frameUntil(const std::function<bool()>& pred, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (!runner_->frame(1.0 / 60)) return false;
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  GameObject* find(const char* name) { return runner_->engine().scene().find(name); }
  bool shown(const char* name) {
    GameObject* o = find(name);
    return o && o->activeInHierarchy();
  }
  void shoot(const std::string& name) {
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    ASSERT_TRUE(runner_->saveScreenshot(dir_ + "/" + name + ".png"));
    if (const char* out = std::getenv("POBO_SCREENSHOT_DIR")) {
      ASSERT_TRUE(runner_->saveScreenshot(std::string(out) + "/" + name + ".png"));
    }
  }

  std::string dir_;
  std::unique_ptr<CloudSetup> cloud_;
  std::unique_ptr<DesktopRunner> runner_;
  LogCapture log_;
};

TEST_F(AdsWindow, ASignedInPlayerSpinsTheFreeSpinAndClaimsThePrizeUnderThePointer) {
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  find("profileCard")->getComponent<Button>()->click();
  SignInDialog* dialog = SignInDialog::current();
  ASSERT_TRUE(dialog && dialog->isOpen());
  dialog->nameField->type("Wheel Tester");
  dialog->emailField->type("wheel@example.com");
  dialog->passwordField->type("wheel's password");
  find("signInOk")->getComponent<Button>()->click();
  ASSERT_TRUE(frameUntil([&] { return SpinScript::maxSpins == 15; })) << "the new day's spins";
  EXPECT_EQ(SpinScript::spins, 1);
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
  auto click = [&](Vec2 p) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(p.x);
    e.button.y = static_cast<int>(h - p.y);
    SDL_PushEvent(&e);
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    ASSERT_TRUE(runner_->frame(1.0 / 60));
  };
  click({w / 2.0f, h / 2.0f});  // the first touch ends the tutorial hint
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
  click(boxOf(*find("reviveYes")).centre);
  ASSERT_TRUE(runner_->ads().card()) << "the accept control shows the video";
  const uint64_t framesBefore = runner_->engine().frameCount();
  click({w / 2.0f, h / 2.0f});  // not the close control
  EXPECT_TRUE(runner_->ads().card());
  EXPECT_EQ(runner_->engine().frameCount(), framesBefore) << "the game is held still";
  for (int i = 0; i < 320; ++i) ASSERT_TRUE(runner_->frame(1.0 / 60));
  ASSERT_TRUE(runner_->ads().card()->watched);
  click(HouseAdOverlay::closeBox(w, h).centre);
  EXPECT_FALSE(runner_->ads().card());
  ASSERT_TRUE(frameUntil([&] { return GameCode::life == 1; }, 5));
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(shown("gameOverPanel"));
  EXPECT_TRUE(log_.anyContains("Extra Life Received!"));
}

}  // namespace
}  // namespace pobo
