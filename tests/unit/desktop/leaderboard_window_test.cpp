// The leaderboard screens in the real window on the embedded cloud: a signed-in player sees
// the empty yesterday board that a new day opens, today's gem board with its prize tiers, the
// board switch and the top-score board, filled from boards written to the cloud beforehand.
// The pictures go to $POBO_SCREENSHOT_DIR when it is set (the screenshots script sets it to
// docs/screenshots), else to a temporary folder.

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "cloud/LocalCloud.h"
#include "cloud/Tree.h"
#include "competitions/ListViewScript.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/time/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

const char* kNames[] = {"kemi",  "tunde", "ngozi", "emeka",  "zainab", "bayo",
                        "chidi", "amaka", "femi",  "halima", "obinna", "sade"};

Json board(int top, int step) {
  Json b = Json::array();
  for (int i = 0; i < 12; ++i)
    b.push_back({{"userName", kNames[i]},
                 {"id", "fixture" + std::to_string(i)},
                 {"photo", ""},
                 {"score", std::to_string(top - step * ((i * 7) % 12))}});  // not in order
  return b;
}

class LeaderboardWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    openStores();
    // The boards other players left: top scores and today's gems, 12 players each.
    const std::string today = "gem_leaderboard_day_" + std::to_string(Clock::utcNow().day);
    cloud_->localCloud()->store().write([&](cloud::TreeStore::Writer& w) {
      w.set({"leaderboard"}, cloud::normalize(board(3120, 211), nullptr, 0, 1));
      w.set({"leaderboards", today}, cloud::normalize(board(960, 80), nullptr, 0, 2));
    });
    startWindow();
  }
  // Rows of the board on screen, once the read is shown and the overlay has gone.
  std::vector<ListViewScript*> rowsShown(size_t count) {
    std::vector<ListViewScript*> rows;
    EXPECT_TRUE(frameUntil([&] {
      return GameCode::game && GameCode::game->leaderboardItems.size() == count &&
             !shown("loaderPanel");
    })) << "rows: "
        << (GameCode::game ? GameCode::game->leaderboardItems.size() : 0);
    for (int i = 0; i < 20; ++i) runner_->frame(1.0 / 60);  // toasts and layout settle
    for (auto& ref : GameCode::game->leaderboardItems)
      if (ref) rows.push_back(ref->getComponent<ListViewScript>());
    return rows;
  }
  void shoot(const std::string& name) { ASSERT_FALSE(WindowTest::shoot(name).empty()) << name; }
};

TEST_F(LeaderboardWindow, EmptyGemAndTopScoreBoardsAndTheSwitch) {
  signIn();

  // A new day brings the day's reward and opens yesterday's gem board, which nobody has
  // played yet (when the settings arrived before the record; else it is opened here).
  ASSERT_TRUE(frameUntil([&] { return shown("claimDaily") && FBHolder::isGem; }));
  press("claimDaily");
  ASSERT_TRUE(frameUntil([&] { return shown("claimButton"); }));
  press("claimButton");
  ASSERT_TRUE(frameUntil([&] { return !shown("claimButton") && !shown("claimDaily"); }));
  if (!shown("lbPanel")) Multiplayer::ui->displayLeaderBoard(3);
  auto rows = rowsShown(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->name->text, "No Users On This List Yet");
  EXPECT_EQ(text("lbText"), Strings::lbText4);
  shoot("leaderboard_empty_540x960");
  press("lbBack");
  ASSERT_TRUE(frameUntil([&] { return shown("menuPanel") && !shown("lbPanel"); }));

  // Today's gem board from the menu: places, prizes by tier, the time left.
  press("leaderboardButton");
  rows = rowsShown(12);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(text("lbText"), Strings::menuText3);
  EXPECT_FALSE(text("lbText2").empty());
  EXPECT_TRUE(shown("infoButton"));
  EXPECT_EQ(rows[0]->score->text, "960");
  EXPECT_EQ(rows[0]->trophy->texture, "gold");
  EXPECT_EQ(rows[0]->moneyText->text, "5000");
  EXPECT_EQ(rows[3]->moneyText->text, "1000");  // extra1 tier
  EXPECT_FALSE(rows[11]->moneyIco->activeSelf());
  shoot("leaderboard_todays_gems_540x960");

  press("lbSwitchButton");
  EXPECT_TRUE(shown("lbSwitchPanel"));
  EXPECT_TRUE(shown("switch1"));
  EXPECT_TRUE(shown("switch2"));
  shoot("leaderboard_switch_540x960");

  press("switchScores");
  rows = rowsShown(12);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(text("lbText"), Strings::lbText2);
  EXPECT_EQ(rows[0]->score->text, "3120");
  EXPECT_EQ(rows[11]->score->text, std::to_string(3120 - 211 * 11));
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_GE(std::stoi(rows[i - 1]->score->text), std::stoi(rows[i]->score->text));
  shoot("leaderboard_top_scores_540x960");
}

}  // namespace
}  // namespace pobo
