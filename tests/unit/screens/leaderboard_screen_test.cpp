// The leaderboard screen on the real scene: rows built from a ready read, places, prizes and
// trophies, the cash-out cut, the placeholder row, time left, the switch panel, money text.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "account/AccountServices.h"
#include "account/FBHolder.h"
#include "cloud/LocalCloud.h"
#include "competitions/ListViewScript.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"
#include "platform/time/Clock.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

using Board = Multiplayer::Leaderboard;

// Plain copies of what a row displays, so the values can still be compared after the row objects
// are gone. The picture fields hold texture names.
struct Row {
  std::string index, name, score, score2, money, trophy, scoreicon, avatar;
  bool moneyShown, cashShown, imgShown;
};

// Keeps the order of leaderboardItems, so index 0 is place 1.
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
  // The builder adds nothing while rows exist, so the rows of an earlier call are cleared first
  // and given a frame to go.
  w.game().resetLeaderboard();
  w.step();
  w.ui().lbPanel->setActive(true);
  Multiplayer::thisLeaderboard = board;
  Multiplayer::users = std::move(users);
  Multiplayer::leaderboardEmpty = empty;
  // This flag is what announces a finished read; the board, the users and the empty flag are
  // already in place when it is raised.
  Multiplayer::leaderboardReady = true;
  w.ui().setLeaderBoardData();
  w.step(2);
  // The builder must have used up the flag, or the same read would still count as waiting.
  EXPECT_FALSE(Multiplayer::leaderboardReady);
  return rows(w.game());
}

// An embedded cloud reached in-process and always online, installed as the game's services
// before the scene starts; the game's database acts with the operator's rights (the board rule is
// tested elsewhere). The clock is set by hand.
struct CloudForScreens {
  // Made from the process id and the test's name, so tests running at the same time do not share a
  // database file.
  std::filesystem::path dir;
  std::unique_ptr<cloud::LocalCloud> cloud;
  std::shared_ptr<RestDatabase> db;
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>();

  // Replaces a real connectivity check, so the tests do not depend on the machine's network.
  struct Online : ConnectivityProbe {
    bool isOnline() override { return true; }
  };

  CloudForScreens() {
    dir = std::filesystem::temp_directory_path() /
          ("pobo_lbscreen_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // One test may create several of these in turn with the same folder name, and an interrupted
    // run may leave files behind; both must start from an empty database.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = "operator-secret-screen-tests";
    cloud = std::make_unique<cloud::LocalCloud>(o);
    RestDatabaseOptions d;
    d.address = std::string("http://cloud") + cloud::LocalCloud::kDatabasePath;
    // The transport captures this bare pointer, so the cloud has to outlive the database that uses
    // the transport.
    cloud::LocalCloud* c = cloud.get();
    d.transport =
        std::make_shared<InProcessTransport>([c](const HttpRequest& r) { return c->handle(r); });
    // The token equals the operator secret given to the cloud above, which is where the database
    // gets its operator rights.
    d.token = fixedToken(o.operatorSecret);
    db = RestDatabase::create(d);
    auto s = std::make_shared<CloudServices>();
    s->probe = std::make_shared<Online>();
    // Both roles share one connection, so a test can read back through db what the game wrote to
    // either.
    s->mainDatabase = db;
    s->leaderboardDatabase = db;
    AccountServices::set(s);
    Clock::setSource(clock);
  }
  ~CloudForScreens() {
    // Takes down in reverse: the services let go of the database, then db is released, then the
    // cloud its transport points to, and last the folder with the data file.
    AccountServices::set(nullptr);
    Clock::setSource(nullptr);
    db.reset();
    cloud.reset();
    std::filesystem::remove_all(dir);
  }
  // Waits for a completion on the database's worker.
  template <class Start>
  static nlohmann::json awaitJson(Start start) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<nlohmann::json> got;
    start([&](nlohmann::json v) {
      // The completion arrives on another thread. Notifying with the lock held keeps the waiting
      // side from returning, and destroying these locals, in the middle of the call.
      std::lock_guard lock(m);
      got = std::move(v);
      cv.notify_all();
    });
    std::unique_lock lock(m);
    // The condition is checked before sleeping too, so a completion that arrives before the wait
    // starts is not missed.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.has_value(); });
    EXPECT_TRUE(got.has_value()) << "no completion";
    // After a timeout the result is a JSON null, and the check above has already recorded the
    // failure.
    return got.value_or(nullptr);
  }
  // Returns when the write has completed. An empty error text means success; a timeout yields
  // null, which differs from it and fails too.
  void store(const std::string& node, const nlohmann::json& value) {
    auto err = awaitJson([&](auto done) {
      db->root().childPath(node).setValue(
          value, [done](const std::string& e) { done(nlohmann::json(e)); });
    });
    ASSERT_EQ(err, "") << node;
  }
  // A node that does not exist reads as JSON null, which entryOf() turns into an empty text.
  nlohmann::json read(const std::string& node) {
    return awaitJson([&](auto done) {
      db->root().childPath(node).getValue([done](const ReadResult& r) {
        done(r.snapshot.exists() ? r.snapshot.value() : nlohmann::json());
      });
    });
  }
  // The score text of `id`'s entry in the board `node`, or "" when it has none.
  std::string entryOf(const std::string& node, const std::string& id) {
    nlohmann::json list = read(node);
    // The keys are positions in the list and are of no interest here, so the values alone are put
    // into an array and searched like an ordinary list.
    if (list.is_object()) {  // a list read back with gaps
      nlohmann::json a = nlohmann::json::array();
      for (auto& [k, v] : list.items()) a.push_back(v);
      list = a;
    }
    if (!list.is_array()) return "";
    // An entry that has the id but no score gives "?", which keeps it apart from having no entry
    // at all.
    for (const auto& e : list)
      if (e.is_object() && e.value("id", "") == id) return e.value("score", "?");
    return "";
  }
};

// The number shows up in both id and name: player(3, 30) has id3, is called "player 3" and scores
// 30. By default there is no photo.
User player(int i, int score, std::string photo = "") {
  return User("id" + std::to_string(i), "player " + std::to_string(i), "email", photo, score);
}

TEST(LeaderboardScreen, GemBoardPrizeTiers) {
  testing::ScreensWorld w;
  w.step();
  // The ListViewScript values say how many places each tier has, and the Multiplayer values of the
  // same names say what a place in it pays. Here that is place 1 at 500, places 2 and 3 at 300, 4
  // to 6 at 200 and 7 to 10 at 12.5. The tier extra1 has no places, so its 150 must not appear.
  ListViewScript::gold = 1;
  ListViewScript::silver = 2;
  ListViewScript::bronze = 3;
  ListViewScript::extra1 = 0;
  ListViewScript::extra2 = 4;
  // The lowest score that earns a prize. The second board below has a score of 9 to fall under it.
  ListViewScript::minimum = 10;
  Multiplayer::gold = 500;
  Multiplayer::silver = 300;
  Multiplayer::bronze = 200;
  Multiplayer::extra1 = 150;
  Multiplayer::extra2 = 12.5f;
  std::vector<User> users;
  // Eleven users for ten paid places, so the last row falls just past the final tier.
  for (int i = 0; i < 11; ++i) users.push_back(player(i, 100 - i));  // already in order
  auto r = show(w, Board::Todays_Gems, users);
  ASSERT_EQ(r.size(), 11u);
  struct Expect {
    const char* money;
    const char* trophy;
  };
  // What each paid place should show. The extra tier pays money but has no trophy.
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
  // The row itself stays on the board; it loses just the prize and the trophy.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].moneyShown);
  EXPECT_FALSE(r[1].moneyShown);
  EXPECT_EQ(r[1].trophy, "");
}

TEST(LeaderboardScreen, SortedStablyHighestFirstWithTrophiesOnTheScoreBoard) {
  testing::ScreensWorld w;
  w.step();
  // Players 1 and 3 both have 30, and player 1 comes first because it was first in the input. The
  // trophies go by place, so of these two equal scores one gets gold and the other silver.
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
  // Lowest first, from 2500 to 12400, so the builder has to sort before it cuts. The 25th from the
  // top is 12400 - 24 * 100 = 10000.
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
  // The row is itself a user with an empty id and the message as its name; the last argument marks
  // the board as empty.
  auto r = show(w, Board::Todays_Gems, {User("", "No Users On This List Yet", "", "", 0)}, true);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].name, "No Users On This List Yet");
  // The user's score is 0, but the row must show a blank, not "0".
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
  // Building again would have doubled the list to four rows.
  EXPECT_EQ(w.game().leaderboardItems.size(), 2u);
}

TEST(LeaderboardScreen, TimeLeftOfTodaysGemBoard) {
  testing::ScreensWorld w;
  w.step();
  // Set before the cases are built, because they copy the unit texts of the current language.
  ASSERT_TRUE(Strings::setLanguage("english"));
  struct Case {
    // boardDay is the day the board belongs to; the other three are the present time.
    int boardDay, day, hour, minute;
    std::string text;
  };
  const Case cases[] = {
      {24, 24, 23, 40, "20" + Strings::lbMinsLeft},
      {24, 24, 10, 5, "14" + Strings::lbHrsLeft},
      {24, 24, 0, 0, "24" + Strings::lbHrsLeft},
      {24, 25, 10, 5, "ENDED"},
  };
  // In the last hour minutes are shown: 23:40 leaves 20. Before that the hours are 24 minus the
  // current hour, with the minutes ignored, so 10:05 gives 14 although 13 hours 55 minutes remain.
  // On another day the board has ended.
  for (const auto& c : cases)
    EXPECT_EQ(UI::timeLeftText(c.boardDay, c.day, c.hour, c.minute), c.text) << c.hour;
  // With an empty unit text the first case would compare the bare number alone.
  EXPECT_FALSE(Strings::lbMinsLeft.empty());
}

TEST(LeaderboardScreen, OpeningPicksTheBoardOrFallsBackToTopScores) {
  testing::ScreensWorld w;
  w.step();
  UI& ui = w.ui();
  struct Case {
    // Choices 2 and 3 need the gem flag and 4 needs the cash flag; when the flag is missing, and
    // for choice 1, the top scores open. The info button and the second line of text belong to
    // today's gem board.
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
    // Set before the switch panel opens, since opening it is what shows or hides the two switches
    // by these flags.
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
    // The rows come with a later read, so the loader has to be up as soon as the board opens.
    EXPECT_TRUE(ui.loaderPanel->activeSelf());
    EXPECT_EQ(Multiplayer::thisLeaderboard, c.board);
    EXPECT_EQ(ui.lbText->text, c.title);
    EXPECT_EQ(ui.infoButton->activeSelf(), c.info);
    EXPECT_EQ(ui.lbText2->text.empty(), !c.info);
    EXPECT_EQ(ui.backText1LB->text, Strings::backText);
  }
}

// After a game, a best score is offered to the top-score board only below 3500 and today's
// gems to today's gem board only up to 34999: what the cloud boards hold afterwards.
TEST(LeaderboardScreen, AGameOffersOnlyBelievableScoresAndGems) {
  // Declared before the world, so the services are in place when the scene starts and are still
  // there when the world is destroyed.
  CloudForScreens cloud;
  cloud.clock->setUtc(2027, 3, 10, 12);
  testing::ScreensWorld w;
  w.step();
  // The node name ends in the day of the month, here the 10th from the clock set above.
  const std::string gemBoard = "leaderboards/gem_leaderboard_day_10";
  struct Case {
    int best, gems;
    bool scoreOffered, gemsOffered;
  };
  // The two limits are tested at their last accepted and first refused values, and then crossed,
  // to show that neither decides for the other.
  const Case cases[] = {
      {3499, 34999, true, true},
      {3500, 35000, false, false},
      {3499, 35000, true, false},
      {3500, 34999, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.best) + " / " + std::to_string(c.gems));
    // The boards keep the entries of earlier cases, so a new id in each case makes sure that what
    // is found belongs to this one.
    const std::string id = "player" + std::to_string(++n);
    FBHolder::userID = id;
    FBHolder::userName = "name" + std::to_string(n);
    // This and the two minimums below are zeroed so that the values beat whatever they are
    // measured against from below, which leaves the upper limits to decide.
    FBHolder::myHighScore = 0;
    GameCode::highScore = c.best;
    FBHolder::todaysGems = c.gems;
    Multiplayer::minHighScore = 0;
    Multiplayer::minGems = 0;
    // Created anew in each case, so messages from the previous one cannot satisfy the checks.
    LogCapture log;
    w.game().startRoutine(w.game().uploadScores());
    // These frames let the routine reach its decisions, which the log shows. The writes finish on
    // another thread, so they are waited for by real time and not by frames.
    w.step(4);
    EXPECT_EQ(log.contains("Checking Leaderboard"), c.scoreOffered);
    EXPECT_EQ(log.contains("Checking Todays Gem Leaderboard"), c.gemsOffered);
    // Wait for the offered entries to land, then look at both boards.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits just for what was offered. A refused value has nothing to wait for; the log checks
    // above and the empty entries below cover it.
    auto landed = [&] {
      return (!c.scoreOffered || !cloud.entryOf("leaderboard", id).empty()) &&
             (!c.gemsOffered || !cloud.entryOf(gemBoard, id).empty());
    };
    while (!landed() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cloud.entryOf("leaderboard", id), c.scoreOffered ? std::to_string(c.best) : "");
    EXPECT_EQ(cloud.entryOf(gemBoard, id), c.gemsOffered ? std::to_string(c.gems) : "");
  }
}

// On the 1st of a month the yesterday board that the new day opens is the last day of the
// previous month: the node the screen's read uses and the entries it brings back.
TEST(LeaderboardScreen, OnTheFirstTheYesterdayBoardIsTheLastDayOfThePreviousMonth) {
  struct Case {
    int year, month;
    // Day of the month on which the previous month ends: 28 and 29 for February in an ordinary and
    // a leap year, 31 for the December before January, 30 for April.
    int lastDay;
  };
  const Case cases[] = {{2027, 3, 28}, {2028, 3, 29}, {2027, 1, 31}, {2027, 5, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-01");
    CloudForScreens cloud;
    // Boards for the wrong days are filled as well, so a miscalculated day brings back another
    // day's name instead of an empty read.
    for (int day : {1, 28, 29, 30, 31})
      cloud.store("leaderboards/gem_leaderboard_day_" + std::to_string(day),
                  nlohmann::json::array({{{"userName", "day " + std::to_string(day)},
                                          {"id", "d" + std::to_string(day)},
                                          {"photo", ""},
                                          {"score", "70"}}}));
    // Five minutes past midnight, when the month has just changed.
    cloud.clock->setUtc(c.year, c.month, 1, 0, 5);
    testing::ScreensWorld w;
    w.step(2);
    FBHolder::isGem = true;
    w.ui().displayLeaderBoard(3);
    EXPECT_EQ(Multiplayer::thisLeaderboard, Board::Yesterdays_Gems);
    ASSERT_NE(GameCode::mp, nullptr);
    // Checked before the read is awaited, so a wrong day shows up as a wrong path as well as a
    // wrong entry.
    EXPECT_EQ(GameCode::mp->reference2.path(),
              "leaderboards/gem_leaderboard_day_" + std::to_string(c.lastDay));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sleeps without stepping the world: a frame could let the screen build its rows and clear the
    // flag before this loop sees it.
    while (!Multiplayer::leaderboardReady && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Multiplayer::leaderboardReady);
    ASSERT_EQ(Multiplayer::users.size(), 1u);
    EXPECT_EQ(Multiplayer::users[0].name, "day " + std::to_string(c.lastDay));
  }
}

// Groups of three digits are counted from the decimal point. The minus sign takes no part in the
// grouping, a fraction is kept, whole amounts get no decimals, and ten digits are still written
// out in full.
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
