// The leaderboard screen on the real scene: rows built from a ready read, places, prizes and
// trophies, the cash-out cut, the placeholder row, time left, the switch panel, money text.
#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "competitions/ListViewScript.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

using Board = Multiplayer::Leaderboard;

struct Row {
  std::string index, name, score, score2, money, trophy, scoreicon, avatar;
  bool moneyShown, cashShown, imgShown;
};

std::vector<Row> rows(GameCode& game) {
  std::vector<Row> out;
  for (auto& ref : game.leaderboardItems) {
    GameObject* o = ref.get();
    auto* r = o->getComponent<ListViewScript>();
    out.push_back({r->indexText->text, r->name->text, r->score->text, r->score2->text,
                   r->moneyText->text, r->trophy->texture, r->scoreicon->texture,
                   r->avatar->texture, r->moneyIco->activeSelf(), r->cashIcon->activeSelf(),
                   r->img->activeSelf()});
  }
  return out;
}

// Shows `users` as a completed read of `board` and runs the builder.
std::vector<Row> show(testing::ScreensWorld& w, Board board, std::vector<User> users,
                      bool empty = false) {
  w.game().resetLeaderboard();
  w.step();
  w.ui().lbPanel->setActive(true);
  Multiplayer::thisLeaderboard = board;
  Multiplayer::users = std::move(users);
  Multiplayer::leaderboardEmpty = empty;
  Multiplayer::leaderboardReady = true;
  w.ui().setLeaderBoardData();
  w.step(2);
  EXPECT_FALSE(Multiplayer::leaderboardReady);
  return rows(w.game());
}

User player(int i, int score, std::string photo = "") {
  return User("id" + std::to_string(i), "player " + std::to_string(i), "email", photo, score);
}

TEST(LeaderboardScreen, GemBoardPrizeTiers) {
  testing::ScreensWorld w;
  w.step();
  ListViewScript::gold = 1;
  ListViewScript::silver = 2;
  ListViewScript::bronze = 3;
  ListViewScript::extra1 = 0;
  ListViewScript::extra2 = 4;
  ListViewScript::minimum = 10;
  Multiplayer::gold = 500;
  Multiplayer::silver = 300;
  Multiplayer::bronze = 200;
  Multiplayer::extra1 = 150;
  Multiplayer::extra2 = 12.5f;
  std::vector<User> users;
  for (int i = 0; i < 11; ++i) users.push_back(player(i, 100 - i));  // already in order
  auto r = show(w, Board::Todays_Gems, users);
  ASSERT_EQ(r.size(), 11u);
  struct Expect {
    const char* money;
    const char* trophy;
  };
  const Expect want[] = {{"500", "gold"},   {"300", "silver"}, {"300", "silver"}, {"200", "bronze"},
                         {"200", "bronze"}, {"200", "bronze"}, {"12.5", ""},      {"12.5", ""},
                         {"12.5", ""},      {"12.5", ""}};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE("place " + std::to_string(i + 1));
    EXPECT_EQ(r[i].index, std::to_string(i + 1));
    EXPECT_EQ(r[i].name, "player " + std::to_string(i));
    EXPECT_EQ(r[i].score, std::to_string(100 - i));
    EXPECT_EQ(r[i].scoreicon, "diamond");
    EXPECT_TRUE(r[i].moneyShown);
    EXPECT_EQ(r[i].money, want[i].money);
    EXPECT_EQ(r[i].trophy, want[i].trophy);
    EXPECT_EQ(r[i].avatar.rfind("mascot", 0), 0u) << r[i].avatar;  // no photo: a mascot
  }
  EXPECT_FALSE(r[10].moneyShown);  // place 11: no money
  EXPECT_EQ(r[10].trophy, "");

  // A place-2 row below the minimum shows no money and no tier trophy.
  r = show(w, Board::Todays_Gems, {player(0, 50), player(1, 9)});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].moneyShown);
  EXPECT_FALSE(r[1].moneyShown);
  EXPECT_EQ(r[1].trophy, "");
}

TEST(LeaderboardScreen, SortedStablyHighestFirstWithTrophiesOnTheScoreBoard) {
  testing::ScreensWorld w;
  w.step();
  auto r = show(w, Board::Top_Scores,
                {player(0, 10), player(1, 30), player(2, 20), player(3, 30), player(4, 5)});
  ASSERT_EQ(r.size(), 5u);
  const char* order[] = {"player 1", "player 3", "player 2", "player 0", "player 4"};
  const char* trophies[] = {"gold", "silver", "bronze", "", ""};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i].name, order[i]);
    EXPECT_EQ(r[i].trophy, trophies[i]);
    EXPECT_EQ(r[i].scoreicon, "star");
    EXPECT_EQ(r[i].score2, "");
    EXPECT_FALSE(r[i].moneyShown);
    EXPECT_FALSE(r[i].cashShown);
  }
}

TEST(LeaderboardScreen, CashOutBoardShowsTheTop25WithGroupedAmounts) {
  testing::ScreensWorld w;
  w.step();
  std::vector<User> users;
  for (int i = 0; i < 100; ++i) users.push_back(player(i, 2500 + 100 * i));
  auto r = show(w, Board::Top_Cashouts, users);
  ASSERT_EQ(r.size(), 25u);
  EXPECT_EQ(r[0].score2, "12,400");
  EXPECT_EQ(r[1].score2, "12,300");
  EXPECT_EQ(r[24].score2, "10,000");
  EXPECT_EQ(r[0].score, "");
  EXPECT_EQ(r[0].scoreicon, "blank");
  EXPECT_TRUE(r[0].cashShown);
  EXPECT_EQ(r[0].trophy, "gold");
}

TEST(LeaderboardScreen, AnEmptyBoardShowsOnePlaceholderRow) {
  testing::ScreensWorld w;
  w.step();
  auto r = show(w, Board::Todays_Gems, {User("", "No Users On This List Yet", "", "", 0)}, true);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].name, "No Users On This List Yet");
  for (auto* t : {&r[0].index, &r[0].score, &r[0].score2, &r[0].money}) EXPECT_EQ(*t, "");
  EXPECT_EQ(r[0].scoreicon, "blank");
  EXPECT_EQ(r[0].avatar, "blank");
  EXPECT_FALSE(r[0].moneyShown);
  EXPECT_FALSE(r[0].imgShown);
}

TEST(LeaderboardScreen, RowsAreBuiltOncePerRead) {
  testing::ScreensWorld w;
  w.step();
  auto r = show(w, Board::Top_Scores, {player(0, 1), player(1, 2)});
  ASSERT_EQ(r.size(), 2u);
  Multiplayer::leaderboardReady = true;  // rows exist: a second ready flag builds nothing
  w.ui().setLeaderBoardData();
  w.step(2);
  EXPECT_EQ(w.game().leaderboardItems.size(), 2u);
}

TEST(LeaderboardScreen, TimeLeftOfTodaysGemBoard) {
  testing::ScreensWorld w;
  w.step();
  ASSERT_TRUE(Strings::setLanguage("english"));
  struct Case {
    int boardDay, day, hour, minute;
    std::string text;
  };
  const Case cases[] = {
      {24, 24, 23, 40, "20" + Strings::lbMinsLeft},
      {24, 24, 10, 5, "14" + Strings::lbHrsLeft},
      {24, 24, 0, 0, "24" + Strings::lbHrsLeft},
      {24, 25, 10, 5, "ENDED"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UI::timeLeftText(c.boardDay, c.day, c.hour, c.minute), c.text) << c.hour;
  EXPECT_FALSE(Strings::lbMinsLeft.empty());
}

TEST(LeaderboardScreen, OpeningPicksTheBoardOrFallsBackToTopScores) {
  testing::ScreensWorld w;
  w.step();
  UI& ui = w.ui();
  struct Case {
    int x;
    bool gem, cash;
    Board board;
    std::string title;
    bool info;
  };
  const Case cases[] = {
      {2, true, false, Board::Todays_Gems, Strings::menuText3, true},
      {2, false, true, Board::Top_Scores, Strings::lbText2, false},
      {3, true, false, Board::Yesterdays_Gems, Strings::lbText4, false},
      {4, false, true, Board::Top_Cashouts, Strings::lbText3, false},
      {4, true, false, Board::Top_Scores, Strings::lbText2, false},
      {1, true, true, Board::Top_Scores, Strings::lbText2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    FBHolder::isGem = c.gem;
    FBHolder::isCash = c.cash;
    ui.openLBSwitchPanel();
    EXPECT_EQ(ui.switch1->activeSelf(), c.gem);
    EXPECT_EQ(ui.switch2->activeSelf(), c.cash);
    EXPECT_EQ(ui.lbSwitchText1->text, Strings::menuText3);
    EXPECT_EQ(ui.lbSwitchText2->text, Strings::lbText2);
    EXPECT_EQ(ui.lbSwitchText3->text, Strings::lbText3);
    ui.displayLeaderBoard(c.x);
    EXPECT_FALSE(ui.lbSwitchPanel->activeSelf());
    EXPECT_TRUE(ui.lbPanel->activeSelf());
    EXPECT_FALSE(ui.menuPanel->activeSelf());
    EXPECT_TRUE(ui.loaderPanel->activeSelf());
    EXPECT_EQ(Multiplayer::thisLeaderboard, c.board);
    EXPECT_EQ(ui.lbText->text, c.title);
    EXPECT_EQ(ui.infoButton->activeSelf(), c.info);
    EXPECT_EQ(ui.lbText2->text.empty(), !c.info);
    EXPECT_EQ(ui.backText1LB->text, Strings::backText);
  }
}

TEST(LeaderboardScreen, MoneyText) {
  const std::pair<double, const char*> cases[] = {{0, "0"},
                                                  {999, "999"},
                                                  {1000, "1,000"},
                                                  {12500, "12,500"},
                                                  {20000, "20,000"},
                                                  {50000, "50,000"},
                                                  {123456, "123,456"},
                                                  {5000000, "5,000,000"},
                                                  {-1500, "-1,500"},
                                                  {1234567890, "1,234,567,890"},
                                                  {1234.5, "1,234.5"}};
  for (auto [amount, text] : cases) EXPECT_EQ(UI::getNaira(amount), text) << amount;
}

}  // namespace
}  // namespace pobo
