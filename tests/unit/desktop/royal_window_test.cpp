// The tournament screens in the real window on the embedded cloud and its backend: a
// signed-in player's browser with a page of tournaments, the filter and creation dialogs and
// the confirmation in every language, a tournament game in play, and the settled player list.
// The pictures go to $POBO_SCREENSHOT_DIR when it is set (the screenshots script sets it to
// docs/screenshots), else to a temporary folder.

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "cloud/LocalCloud.h"
#include "competitions/LocalStorageUtil.h"
#include "competitions/PaginationScript.h"
#include "competitions/RoyalChild.h"
#include "competitions/RoyalRumbleScript.h"
#include "desktop_support.h"
#include "game/GameCode.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

using cloud::backend::Profile;
using cloud::backend::Tournaments;

// The position in this list decides each cup's fee, size and players in fill().
const char* kCups[] = {"Lagos Derby", "Friday Cup",  "Accra Open",   "Night Rush",
                       "Weekend Cup", "Harmattan",   "Kano Classic", "Quick Ten",
                       "Big Stakes",  "Sunday Duel", "Rookie Cup",   "Final Jump"};

class RoyalWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    openStores();
    startWindow();
    signIn();
    ASSERT_TRUE(frameUntil([&] {
      return !LocalStorageUtil::getAuthKey().empty() && log_.contains("Leaderboard is Ready") &&
             log_.anyContains("New Ref ID: ");
    })) << "no backend sign-in";
    // What a new player's first day opens over the menu goes first.
    ASSERT_TRUE(closeFirstDay());
    uid_ = FBHolder::userID;
    // Other players' tournaments, one this player has joined, one played and settled.
    try {
      fill();
    } catch (const cloud::backend::Refusal& r) {
      FAIL() << "the backend refused: " << r.message;
    }
  }
  void fill() {
    backend().run([&](Tournaments& t, int64_t nowMs) {
      t.credit(uid_, 250000, nowMs);
      for (int i = 0; i < 3; ++i) {
        Profile p{"fixture" + std::to_string(i), kFirst[i], "", "", "", 0, 0, 0, 0, 0};
        t.signIn(p, nowMs);
        t.credit(p.uid, 500000, nowMs);
      }
      int i = 0;
      for (const char* name : kCups) {
        const int64_t fee = 10000LL * (1 + i % 5);
        const std::string id = t.create("fixture0", name, fee, 10 + 5 * (i % 3), nowMs - i);
        for (int j = 0; j < i % 3; ++j) t.join("fixture" + std::to_string(j), id, nowMs);
        if (i == 2) joined_ = id, t.join(uid_, id, nowMs);
        if (i == 4) {
          settled_ = id;
          t.join(uid_, id, nowMs);
          t.join("fixture2", id, nowMs);
          t.init(uid_, id, nowMs);
          t.init("fixture2", id, nowMs);
          t.submit(uid_, id, 47, nowMs + 60000);
          t.submit("fixture2", id, 52, nowMs + 60000);
          t.settle(id, nowMs + 60000);
        }
        ++i;
      }
    });
  }
  cloud::backend::TournamentBackend& backend() { return cloud_->localCloud()->backend(); }
  void shoot(const std::string& name) {
    const std::string path = WindowTest::shoot(name);
    ASSERT_FALSE(path.empty()) << name;
    SurfacePtr shot = test::loadPng(path);
    ASSERT_TRUE(shot);
    EXPECT_GT(test::distinctColors(shot.get()), 8) << name;
  }
  void openBrowser() {
    if (!shown("multiMenuPanel")) press("multi");
    log_.clear();
    press("royalButton");
    ASSERT_TRUE(frameUntil([&] {
      return log_.anyContains("getRoyalRumbleMatchesCallback: amount") && !shown("loaderPanel") &&
             !text("royalBalance").empty();
    }));
    frames(2);  // the rows start
  }
  RoyalChild* row(const std::string& id) {
    for (auto& c : find("royalView")->children())
      if (auto* r = c->getComponent<RoyalChild>())
        if (!c->destroyPending() && r->tournament.id == id) return r;
    return nullptr;
  }

  static constexpr const char* kFirst[] = {"Kemi", "Tunde", "Ngozi"};
  std::string uid_, joined_, settled_;
};

TEST_F(RoyalWindow, BrowserDialogsConfirmationGameAndPlayerList) {
  UI& ui = *Multiplayer::ui;
  openBrowser();
  ASSERT_EQ(RoyalRumbleScript::tournaments.size(), std::size(kCups));
  EXPECT_TRUE(shown("paginationPanel"));
  EXPECT_EQ(text("royalBalance"), "BALANCE 1,700");  // 2,500 less the fees of 300 and 500

  // Each dialog is closed before the next opens, so every language starts from the plain browser.
  for (const std::string& language : Strings::languageNames()) {
    SCOPED_TRACE(language);
    ui.setLanguage(language);
    frames(2);
    EXPECT_EQ(text("filterButtonText"), Strings::caption(language, "filterText"));
    EXPECT_EQ(text("newTournamentButtonText"), Strings::caption(language, "newText"));
    ASSERT_FALSE(shootClear("royal_browser_" + language + "_540x960").empty());

    press("filterButton");
    ASSERT_TRUE(shown("filterPanel"));
    EXPECT_EQ(text("filterApplyText"), Strings::caption(language, "applyText"));
    shoot("royal_filter_" + language + "_540x960");
    press("filterClose");

    press("newTournamentButton");
    ASSERT_TRUE(shown("newTournamentPanel"));
    EXPECT_EQ(text("newTournamentTitle"), Strings::caption(language, "newTournamentText"));
    for (int i = 0; i < 4; ++i) press("entryFeeUp");
    press("maxPlayersUp");
    shoot("royal_create_" + language + "_540x960");
    press("newTournamentClose");

    row(RoyalRumbleScript::tournaments[0].id)->select->click();
    ASSERT_TRUE(shown("confirmPanel"));
    EXPECT_EQ(text("confirmYesText"), Strings::caption(language, "yesText"));
    shoot("royal_confirm_" + language + "_540x960");
    // Answering no keeps the player out of this tournament, so each language finds the same state.
    press("confirmNo");
  }
  // The checks below compare with English text.
  ui.setLanguage("english");

  // The settled tournament's player list.
  press("nextPage");
  frames(2);
  // The settled tournament may be on either page, so the second is searched first and then the
  // first.
  RoyalChild* ended = row(settled_);
  if (!ended) {
    press("prevPage");
    frames(2);
    ended = row(settled_);
  }
  ASSERT_NE(ended, nullptr);
  ended->select->click();
  EXPECT_EQ(text("BottomPanelButton"), "View Results");
  press("BottomPanelClose");
  ASSERT_TRUE(shown("royalListPanel"));
  // Three rows: the two who played and fixture0, who only joined.
  ASSERT_TRUE(frameUntil(
      [&] { return GameCode::game->leaderboardItems.size() == 3 && !shown("loaderPanel"); }));
  frames(20);
  EXPECT_EQ(text("royalListHeader"), "Tournament 'Weekend Cup'");
  // The list is ordered by score, so Ngozi's 52 comes ahead of this player's 47.
  EXPECT_EQ(RoyalRumbleScript::players[0].name, "Ngozi");
  EXPECT_EQ(RoyalRumbleScript::players[0].score, 52);
  EXPECT_TRUE(RoyalRumbleScript::standings[0].winner);
  shoot("royal_players_540x960");
  press("royalListClose");

  // A joined tournament's game on its stage.
  press("prevPage");
  frames(2);
  RoyalChild* mine = row(joined_);
  ASSERT_NE(mine, nullptr);
  mine->select->click();
  // The player has joined this one and not played it yet, so the question is about starting the
  // game.
  ASSERT_EQ(ui.confirmText->text, "Do you want to \n start this game?");
  shoot("royal_confirm_start_540x960");
  press("confirmYes");
  ASSERT_TRUE(frameUntil([] { return GameCode::running; }));
  EXPECT_EQ(Multiplayer::type, Multiplayer::GameType::Royal);
  EXPECT_EQ(Multiplayer::objSpawns.size(), 400u);
  // Long enough for the opening banner to go, so that the picture shows the stage without it.
  frames(240);
  EXPECT_FALSE(GameCode::bannerShowing);
  shoot("royal_game_540x960");
}

// The browser as a player uses it, with 120 open tournaments: every page reached (the
// backend's later pages fetched on the way) down to the oldest, which this player joined;
// part of a name typed narrows the list; a join shows on its row at once and offers the start;
// a tournament game over shows the place, the pool and the time left; the standings of a
// tournament still running, the player's row marked; the sixth open tournament of one's own
// refused with its message.
TEST_F(RoyalWindow, PagesSearchJoinStandingsAndTheCreationLimit) {
  std::string oldest, three;
  backend().run([&](Tournaments& t, int64_t nowMs) {
    for (int i = 0; i < 107; ++i)
      oldest = t.create("fixture1", "Spare " + std::to_string(i), 10000, 10, nowMs - 100 - i);
    t.join(uid_, oldest, nowMs);
    three = t.create("fixture2", "Three Way", 10000, 10, nowMs - 50);
    for (int j = 0; j < 2; ++j) {
      const std::string who = "fixture" + std::to_string(j);
      t.join(who, three, nowMs);
      t.init(who, three, nowMs - 40000);
      t.submit(who, three, 30 + j, nowMs);
    }
  });
  openBrowser();
  EXPECT_EQ(RoyalRumbleScript::tournaments.size(), 50u) << "one backend page";
  RoyalRumbleScript& browser = *RoyalRumbleScript::instance();
  ASSERT_TRUE(browser.backendHasMore);
  // Page by page to the end: the last local page asks the backend for its next page.
  for (int moves = 0;
       moves < 20 &&
       !(browser.pagination->curPage == RoyalRumbleScript::totalPages && !browser.backendHasMore);
       ++moves) {
    press("nextPage");
    ASSERT_TRUE(frameUntil([&] { return !shown("loaderPanel"); }));
    frames(2);
  }
  EXPECT_EQ(RoyalRumbleScript::tournaments.size(), 120u);
  EXPECT_EQ(RoyalRumbleScript::totalPages, 12);
  EXPECT_EQ(browser.pagination->curPage, 12);
  RoyalChild* last = row(oldest);
  ASSERT_NE(last, nullptr) << "the oldest tournament is on the last page";
  EXPECT_EQ(last->indexText->text, "120.");
  EXPECT_EQ(last->star->texture, "star") << "joined";

  // Part of a name, in another letter case.
  InputField* search = find("royalSearch")->getComponent<InputField>();
  search->type("tHREE");
  ASSERT_TRUE(frameUntil([&] {
    return RoyalRumbleScript::tournaments.size() == 1 && !shown("loaderPanel") && row(three);
  }));
  EXPECT_EQ(RoyalRumbleScript::tournaments[0].tournamentName, "Three Way");
  EXPECT_FALSE(browser.backendHasMore);

  // Join: the row shows the backend's count and the start is offered at once.
  EXPECT_EQ(row(three)->players->text, "2/10 Players");
  row(three)->select->click();
  ASSERT_TRUE(shown("confirmPanel"));
  press("confirmYes");
  ASSERT_TRUE(frameUntil([&] {
    return shown("confirmPanel") &&
           Multiplayer::ui->confirmText->text == "Do you want to \n start this game?";
  }));
  EXPECT_EQ(row(three)->players->text, "3/10 Players");
  EXPECT_EQ(row(three)->prize->text, "300");
  EXPECT_EQ(row(three)->star->texture, "star");
  EXPECT_TRUE(shown("confirmStandings"));

  // The game, and its game over with the standing.
  press("confirmYes");
  ASSERT_TRUE(frameUntil([] { return GameCode::running; }));
  frames(150);
  GameCode::game->gameOver();
  ASSERT_TRUE(frameUntil([&] { return !text("royalResultText").empty(); }));
  EXPECT_FALSE(shown("shareButton"));
  EXPECT_TRUE(shown("royalResultText"));
  EXPECT_EQ(text("royalResultText"), "PLACE 3 OF 3\nPOOL 300\nENDS IN 47 hours");
  shoot("royal_game_over_540x960");

  // Back in the browser: results are awaited, the standings are there already.
  press("menu");
  openBrowser();
  ASSERT_TRUE(frameUntil([&] { return row(three) != nullptr; }));
  row(three)->select->click();
  ASSERT_TRUE(shown("BottomPanel"));
  EXPECT_EQ(text("BottomPanelButton"), "OK");
  ASSERT_TRUE(shown("BottomPanelStandings"));
  log_.clear();
  press("BottomPanelStandings");
  ASSERT_TRUE(frameUntil(
      [&] { return GameCode::game->leaderboardItems.size() == 3 && !shown("loaderPanel"); }));
  frames(20);
  ASSERT_EQ(RoyalRumbleScript::standings.size(), 3u);
  EXPECT_TRUE(RoyalRumbleScript::standings[2].me);
  EXPECT_EQ(RoyalRumbleScript::players[0].score, 31);
  EXPECT_EQ(RoyalRumbleScript::players[1].score, 30);
  bool marked = false;
  for (const ObjRef& ref : GameCode::game->leaderboardItems)
    if (GameObject* r = ref.get())
      if (GameObject* n = r->find("name"))
        marked = marked || n->getComponent<Text>()->text == "Ada Obi (YOU)";
  EXPECT_TRUE(marked) << "the player's own row";
  shoot("royal_standings_540x960");
  press("royalListClose");

  // Five open tournaments of one's own; the sixth is refused and the browser says why.
  search->text.clear();
  ASSERT_TRUE(frameUntil([&] { return RoyalRumbleScript::tournaments.size() == 50; }));
  const std::string refusal =
      "You already have 5 open tournaments; create another when one of them has ended";
  for (int i = 0; i < 6; ++i) {
    log_.clear();
    press("newTournamentButton");
    press("createButton");
    ASSERT_TRUE(frameUntil([&] {
      return log_.anyContains("this is the successful message: ") ||
             log_.anyContains("this is the error message: ");
    }));
    EXPECT_EQ(log_.anyContains("this is the error message: "), i == 5) << i;
  }
  EXPECT_TRUE(toasted(refusal));
}

}  // namespace
}  // namespace pobo
