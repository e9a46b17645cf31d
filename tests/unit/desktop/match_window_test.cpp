// The 1v1 screens in the real window, driven as the match driver will drive them (by
// Multiplayer's match fields): the bet panel, the pairing panel, the match-up card once it has
// slid in, the 1v1 game screen and the result. The pictures go to $POBO_SCREENSHOT_DIR when it
// is set (the screenshots script sets it to docs/screenshots), else to a temporary folder.
#include <cstdlib>

#include <gtest/gtest.h>

#include "account/Multiplayer.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "desktop_support.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {
namespace {

class MatchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    dir_ = test::tempDir();
    const char* shots = std::getenv("POBO_SCREENSHOT_DIR");
    shots_ = shots && *shots ? shots : dir_;
    setDataFolder(dir_);
    resetClassWideState();
    Prefs::setStore(std::make_shared<MemoryPrefsStore>());
    AppOptions o;
    o.width = 540;
    o.height = 960;
    o.language = "english";
    o.seed = 1;
    o.screenshotFile = "unused.png";  // hidden window
    runner_ = std::make_unique<DesktopRunner>(o);
    ASSERT_TRUE(runner_->start()) << runner_->error();
    frames(2);
  }
  void TearDown() override {
    runner_.reset();
    resetClassWideState();
    Prefs::setStore(nullptr);
    setDataFolder("");
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(runner_->frame(1.0 / 60));
  }
  GameObject* find(const char* name) { return runner_->engine().scene().find(name); }
  void press(const char* name) {
    GameObject* o = find(name);
    ASSERT_TRUE(o && o->activeInHierarchy()) << name << " is not on the screen";
    o->getComponent<Button>()->click();
    frames(1);
  }
  // The picture as saved, read back: a screen of many colours, not a blank one.
  void shoot(const std::string& name) {
    frames(1);
    const std::string path = shots_ + "/" + name + ".png";
    ASSERT_TRUE(runner_->saveScreenshot(path));
    SurfacePtr shot = test::loadPng(path);
    ASSERT_TRUE(shot);
    EXPECT_GT(test::distinctColors(shot.get()), 8) << name;
  }
  std::string dir_, shots_;
  std::unique_ptr<DesktopRunner> runner_;
};

TEST_F(MatchWindow, BetPairingMatchUpGameAndResult) {
  UI& ui = *Multiplayer::ui;
  ui.menuPanel->setActive(false);
  ui.OneVOnePanel->setActive(true);
  for (int i = 0; i < 3; ++i) press("plus");
  EXPECT_EQ(ui.stakeText->text, "1,000");
  shoot("match_bet_540x960");

  press("start");
  Multiplayer::connection = Multiplayer::Connection::Host;
  Multiplayer::state = Multiplayer::State::Pairing;
  frames(1);
  EXPECT_EQ(ui.statusText->text, "Waiting for Opponent");
  shoot("match_pairing_540x960");

  Multiplayer::userName = "ada obi";
  Multiplayer::oppName = "tunde";
  Multiplayer::oppReady = "True";
  Multiplayer::state = Multiplayer::State::Playing;
  UI::matchTimer = 3;
  ui.showMatchUp();
  for (int i = 0; i < 40 && ui.displayingMatchUp; ++i) frames(1);
  ASSERT_FALSE(ui.displayingMatchUp);
  EXPECT_EQ(ui.winningsText->text, "TOTAL WINNINGS : N2000");
  shoot("match_up_540x960");

  Multiplayer::oppLife = 2;
  ui.startMultiPlayer();
  frames(30);
  EXPECT_TRUE(ui.UIPanel2->activeSelf());
  EXPECT_EQ(ui.p2life->texture, "2life");
  shoot("match_game_540x960");

  // The game ends: this player ahead of an opponent with no lives left.
  ui.UIPanel2->setActive(false);
  ui.multiPairPanel->setActive(true);
  GameCode::running = false;
  UI::matchTimer = -1;  // the countdown long past
  GameCode::score = 41;
  Multiplayer::oppScore = 27;
  Multiplayer::oppLife = 0;
  Multiplayer::state = Multiplayer::State::Finished;
  ui.showWinner();
  frames(30);  // the rematch control slides up
  EXPECT_EQ(ui.statusText->text, "ada obi WINS!");
  shoot("match_result_540x960");
}

}  // namespace
}  // namespace pobo
