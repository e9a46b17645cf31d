// The 1v1 screens in the real window, driven as the match driver will drive them (by
// Multiplayer's match fields): the bet panel, the pairing panel, the match-up card once it has
// slid in, the 1v1 game screen and the result. The pictures go to $POBO_SCREENSHOT_DIR when it
// is set (the screenshots script sets it to docs/screenshots), else to a temporary folder.

#include <gtest/gtest.h>

#include "account/Multiplayer.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "competitions/MatchDriver.h"
#include "desktop_support.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

class MatchWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    useMemoryPrefs();
    startWindow();
    // The screens are driven by hand here; the scene's driver would pair through a backend.
    runner_->engine().scene().findComponent<MatchDriver>()->setEnabled(false);
    frames(2);
  }
  // The picture as saved, read back: a screen of many colours, not a blank one.
  void shoot(const std::string& name) {
    const std::string path = WindowTest::shoot(name);
    ASSERT_FALSE(path.empty()) << name;
    SurfacePtr shot = test::loadPng(path);
    ASSERT_TRUE(shot);
    EXPECT_GT(test::distinctColors(shot.get()), 8) << name;
  }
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
