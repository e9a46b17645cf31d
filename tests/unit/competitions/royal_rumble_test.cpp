// The tournament browser on the real scene: the search answer, local pages and their selector,
// the local filter and its dialog, the rows and their time left, a tapped row; the creation
// dialog's request, the confirmation, the start and players answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/Multiplayer.h"
#include "competitions/HttpUtil.h"
#include "competitions/PaginationScript.h"
#include "competitions/RoyalChild.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "game/game_support.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/time/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// Start times in these tests are written as offsets from this moment. The fixture's manual clock
// stands still at it, so a countdown text can be compared to the second.
constexpr int64_t kNow = 1'800'000'000'000;  // ms
constexpr int64_t kHour = 3'600'000;

// A search answer of `n` tournaments named "T1" ... "Tn".
std::string searchAnswer(int n, int64_t fee = 50000, int players = 4) {
  // Created explicitly as an array, so that a count of zero is sent as [] and not as null, the
  // value of a default json object.
  nlohmann::json content = nlohmann::json::array();
  // Counting from 1 keeps the names in step with the row numbers: row 11 of the whole list is
  // "T11". The second tournament alone is marked as joined, so an answer of one has no joined
  // entry.
  for (int i = 1; i <= n; ++i)
    content.push_back({{"id", "id" + std::to_string(i)},
                       {"name", "T" + std::to_string(i)},
                       {"entryFee", fee},
                       {"startTime", kNow - kHour},
                       {"numberOfCompetitors", players},
                       {"competitorLimit", 100},
                       {"registered", i == 2},
                       {"hasStarted", false},
                       {"hasFinished", false},
                       {"matchEnded", false}});
  return nlohmann::json{{"successful", true}, {"content", content}}.dump();
}

// Wraps a body as a completed request with status 200, so a test can hand it straight to a
// callback with no network. A refusal goes through here too: it lies in the body, not in the
// status.
FinishedRequest answered(const std::string& body) {
  FinishedRequest r;
  r.response.status = 200;
  r.response.body = body;
  return r;
}

// Builds a real game world with the browser open and time standing still, and gives the tests
// short ways to feed an answer and read back rows, labels and highlight. GoogleTest makes a new
// fixture for each test, but the tournament list, the page count and the loading flag are static
// members, so a test that depends on their starting value sets them itself.
class RoyalRumbleTest : public ::testing::Test {
 protected:
  // The world is a member, so it is already built when the body swaps the clock; frames stepped
  // from here on read the manual time. The two scripts are looked up in the scene, and a failed
  // lookup would leave a null pointer, which the first test checks.
  RoyalRumbleTest() : g_(7) {
    clock_ = std::make_shared<ManualClockSource>(kNow);
    Clock::setSource(clock_);
    browser_ = scene().findComponent<RoyalRumbleScript>();
    pages_ = scene().findComponent<PaginationScript>();
    ui()->RoyalPanel->setActive(true);
  }
  // The source is installed through a static call and would outlast the fixture, so it is removed
  // here to keep the frozen time out of later tests.
  ~RoyalRumbleTest() override { Clock::setSource(nullptr); }
  Scene& scene() { return g_.world->scene(); }
  UI* ui() { return Multiplayer::ui; }
  // Calls the search callback directly, as if the request had just finished. The step afterwards
  // matters: without a frame the new rows have not started and their texts cannot be relied on.
  void answer(const std::string& body) {
    browser_->getRoyalRumbleMatchesCallback(answered(body));
    g_.world->step(1);  // the rows start
  }
  std::vector<RoyalChild*> rows() {
    std::vector<RoyalChild*> out;
    // Rows of the page shown before can still hang under the parent while they wait to be
    // destroyed. Counting them would mix two pages, so they are skipped, as are children without
    // the row component.
    for (auto& c : scene().findWithTag("RoyalView")->children())
      if (!c->destroyPending())
        if (auto* r = c->getComponent<RoyalChild>()) out.push_back(r);
    return out;
  }
  std::vector<std::string> labels() {
    return {pages_->firstText->text, pages_->secText->text, pages_->thirdText->text};
  }
  // Gives the position of the lit button, 1 to 3, or 0 if none is lit. The buttons are asked from
  // left to right, so if two were lit the left one would be reported.
  int highlighted() {
    if (pages_->firstHighlight->activeSelf()) return 1;
    if (pages_->secHighlight->activeSelf()) return 2;
    if (pages_->thirdHighlight->activeSelf()) return 3;
    return 0;
  }

  testing::GameWorld g_;
  std::shared_ptr<ManualClockSource> clock_;
  // Both scripts belong to the scene inside the world above. These are plain pointers, valid as
  // long as that world lives.
  RoyalRumbleScript* browser_ = nullptr;
  PaginationScript* pages_ = nullptr;
};

TEST_F(RoyalRumbleTest, TheSceneHasTheBrowser) {
  ASSERT_NE(browser_, nullptr);
  ASSERT_NE(pages_, nullptr);
  EXPECT_EQ(browser_->pagination, pages_);
}

TEST_F(RoyalRumbleTest, TournamentCountsMakePages) {
  // Ten rows make a page and the count is rounded up: 11 tournaments give 2 pages, 25 give 3. An
  // empty answer still counts as one page. The selector appears from two pages on, so 10
  // tournaments hide it and 11 show it.
  struct Case {
    int tournaments, pages, firstPageRows;
    bool selector;
  };
  for (const Case c : {Case{10, 1, 10, false}, Case{11, 2, 10, true}, Case{25, 3, 10, true},
                       Case{3, 1, 3, false}, Case{0, 1, 0, false}}) {
    // The list is static and holds the previous case's tournaments, so it is emptied before the
    // next answer.
    RoyalRumbleScript::tournaments.clear();
    if (GameCode::game) GameCode::game->resetTournmentData();
    answer(searchAnswer(c.tournaments));
    EXPECT_EQ(RoyalRumbleScript::totalPages, c.pages) << c.tournaments;
    EXPECT_EQ(rows().size(), static_cast<size_t>(c.firstPageRows)) << c.tournaments;
    EXPECT_EQ(pages_->paginationPanel->activeSelf(), c.selector) << c.tournaments;
  }
}

TEST_F(RoyalRumbleTest, TheSelectorLabelsAndHighlightsThePagesAround) {
  answer(searchAnswer(70));
  ASSERT_EQ(RoyalRumbleScript::totalPages, 7);
  // The three labels form a window around the current page, which is lit in the middle unless the
  // window meets an end. Of 7 pages, page 5 shows 4 5 6 with the second lit, page 1 shows 1 2 3
  // with the first lit, and page 7 shows 5 6 7 with the third lit.
  struct Case {
    int page;
    std::vector<std::string> labels;
    int highlight;
  };
  for (const Case& c : {Case{1, {"1", "2", "3"}, 1}, Case{2, {"1", "2", "3"}, 2},
                        Case{5, {"4", "5", "6"}, 2}, Case{7, {"5", "6", "7"}, 3}}) {
    pages_->sort(c.page, 7);
    EXPECT_EQ(labels(), c.labels) << "page " << c.page;
    // The highlighted form of the first button has a text of its own, which must follow the plain
    // label even while another button is lit.
    EXPECT_EQ(pages_->firstHilText->text, c.labels[0]);
    EXPECT_EQ(highlighted(), c.highlight) << "page " << c.page;
    EXPECT_TRUE(pages_->thirdPage->activeSelf());
  }
  // Two pages: no third button; the second highlighted on page 2.
  RoyalRumbleScript::tournaments.clear();
  answer(searchAnswer(12));
  pages_->goToNextPage();
  EXPECT_FALSE(pages_->thirdPage->activeSelf());
  EXPECT_EQ(highlighted(), 2);
  pages_->goToNextPage();  // no page 3
  EXPECT_EQ(pages_->curPage, 2);
  pages_->goToLeftPage();
  EXPECT_EQ(pages_->curPage, 1);
}

TEST_F(RoyalRumbleTest, RowsOfPageTwoAreNumberedElevenToTwenty) {
  answer(searchAnswer(25));
  pages_->goToNextPage();
  g_.world->step(1);
  auto r = rows();
  ASSERT_EQ(r.size(), 10u);
  for (size_t i = 0; i < r.size(); ++i) {
    // Row numbers run on across pages: ten rows come before page 2, so its row at i = 0 reads
    // "11.".
    EXPECT_EQ(r[i]->indexText->text, std::to_string(11 + i) + ".");
    EXPECT_EQ(r[i]->name->text, "T" + std::to_string(11 + i));
  }
  EXPECT_EQ(r[0]->players->text, "4/100 Players");
  // The answer gives the fee in hundredths: 50000 is shown as 500.
  EXPECT_EQ(r[0]->entryFee->text, "Entry Fee : " + UI::getNaira(500));
  // The prize is the fee times the players who have joined, not the limit: 4 x 500 = 2000.
  EXPECT_EQ(r[0]->prize->text, UI::getNaira(2000));
  // The last page holds what is left.
  pages_->goToNextPage();
  g_.world->step(1);
  EXPECT_EQ(rows().size(), 5u);
}

TEST_F(RoyalRumbleTest, TheStarShowsThePlayersState) {
  // "star" marks a joined tournament that has not started. Once it has started or finished the
  // picture is "star2", and the finished case shows that this does not depend on having joined.
  struct Case {
    bool registered, started, finished;
    const char* star;
  };
  for (const Case c : {Case{false, false, false, "blank"}, Case{true, false, false, "star"},
                       Case{true, true, false, "star2"}, Case{false, false, true, "star2"}}) {
    // The constructor takes id, name, players joined, player limit, fee in hundredths, joined,
    // start time, started, finished and match ended. Several neighbours share a type, so swapped
    // arguments would still compile.
    Tournament t("x", "x", 1, 2, 100, c.registered, kNow, c.started, c.finished, false);
    EXPECT_EQ(RoyalChild::DetermineBackgroundPanelColor(t), c.star);
  }
  answer(searchAnswer(3));
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]->star->texture, "blank");
  EXPECT_EQ(r[1]->star->texture, "star");  // the answer marks the second joined
}

TEST_F(RoyalRumbleTest, TimeLeftRunsFortyEightHoursFromTheStart) {
  struct Case {
    int64_t start;
    const char* shown;
  };
  // What is left is start + 48 hours - now. A start 47 hours and 1 second ago leaves 00:59:59.
  // From 24 hours up the text is in hours, so exactly 24 hours left reads "24 hours" and one
  // second less reads "23:59:59". A start more than 48 hours ago, or a start of 0, stops at
  // 00:00:00 and does not go negative.
  for (const Case c :
       {Case{kNow - 47 * kHour - 1000, "00:59:59"}, Case{kNow - 20 * kHour, "28 hours"},
        Case{kNow - 49 * kHour, "00:00:00"}, Case{kNow - 24 * kHour - 1000, "23:59:59"},
        Case{kNow - 24 * kHour, "24 hours"}, Case{0, "00:00:00"},
        Case{kNow - 48 * kHour + 9000, "00:00:09"}})
    EXPECT_EQ(RoyalChild::GetRemainingTime(c.start), c.shown) << c.start;

  // A row counts down every frame.
  RoyalRumbleScript::tournaments = {
      Tournament("a", "A", 1, 2, 100, false, kNow - 47 * kHour - 1000, false, false, false)};
  // The list was filled by hand, so the page count that a search answer would have set is set by
  // hand too.
  RoyalRumbleScript::totalPages = 1;
  browser_->goToPage(1);
  g_.world->step(1);
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]->timeLeft->text, "00:59:59");
  // Moving the clock alone changes no text; the next frame rewrites it. The same row object is
  // read again, so this also shows that the row is updated in place.
  clock_->advanceMillis(2000);
  g_.world->step(1);
  EXPECT_EQ(r[0]->timeLeft->text, "00:59:57");
}

TEST_F(RoyalRumbleTest, TheDefaultFilterAndTheDialog) {
  browser_->openFilterDialog();
  EXPECT_TRUE(browser_->filterPanel->activeSelf());
  EXPECT_EQ(browser_->minEFText->text, UI::getNaira(100));
  EXPECT_EQ(browser_->maxEFText->text, UI::getNaira(10000));
  EXPECT_EQ(browser_->minPText->text, "3");
  EXPECT_EQ(browser_->maxPText->text, "00");
  // With the default limits of 100 and 10,000, fees from 10'000 to 1'000'000 hundredths pass, both
  // ends included, and 9'999 fails. Two players are below the minimum of 3, yet a tournament with
  // none passes, and the maximum "00" does not shut out 4 players.
  struct Case {
    int64_t fee;  // hundredths
    int32_t players;
    bool passes;
  };
  for (const Case c : {Case{1'000'000, 4, true}, Case{1'000'000, 0, true}, Case{10'000, 3, true},
                       Case{1'000'100, 4, false}, Case{9'999, 4, false}, Case{20'000, 2, false}}) {
    Tournament t("x", "x", c.players, 100, c.fee, false, kNow, false, false, false);
    EXPECT_EQ(browser_->passesFilter(t), c.passes) << c.fee << " " << c.players;
  }
  // Steppers stay inside their tables.
  for (int i = 0; i < 3; ++i) browser_->decreaseMinEF();
  EXPECT_EQ(browser_->minEFIndex, 0);
  // Twenty presses are more than the table has entries, so the index must stop at the last one,
  // 10, which stands for 50,000.
  for (int i = 0; i < 20; ++i) browser_->increaseMaxEF();
  EXPECT_EQ(browser_->maxEFIndex, 10);
  EXPECT_EQ(browser_->maxEFText->text, UI::getNaira(50000));
  // The maximum already stands on its first entry, "00", so a step down leaves it at 0 and one
  // step up reaches "3".
  browser_->decreaseMaxP();
  EXPECT_EQ(browser_->maxPIndex, 0);
  browser_->increaseMaxP();
  EXPECT_EQ(browser_->maxPText->text, "3");
  // For the minimum, "00" is the last entry, at index 11, whereas for the maximum it is the first.
  for (int i = 0; i < 20; ++i) browser_->increaseMinP();
  EXPECT_EQ(browser_->minPIndex, 11);
  EXPECT_EQ(browser_->minPText->text, "00");
  browser_->closeFilterDialog();
  EXPECT_FALSE(browser_->filterPanel->activeSelf());
}

TEST_F(RoyalRumbleTest, AFilteredPageKeepsOnlyThePassingRows) {
  browser_->openFilterDialog();
  // The filter is switched on directly, so the default limits set up by opening the dialog apply.
  browser_->isFilter = true;
  RoyalRumbleScript::tournaments = {
      Tournament("a", "A", 4, 10, 1'000'000, false, kNow, false, false, false),
      Tournament("b", "B", 2, 10, 1'000'000, false, kNow, false, false, false),
      Tournament("c", "C", 0, 10, 20'000, false, kNow, false, false, false),
      Tournament("d", "D", 4, 10, 2'000'000, false, kNow, false, false, false)};
  browser_->goToPage(1);
  g_.world->step(1);
  auto r = rows();
  // A is exactly at the upper fee limit and passes. B has 2 players, below the minimum of 3. C has
  // no players yet and passes. D costs 20,000, above the limit of 10,000.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->name->text, "A");
  EXPECT_EQ(r[1]->name->text, "C");
  EXPECT_EQ(RoyalRumbleScript::tournaments.size(), 4u) << "the search result stays whole";
}

TEST_F(RoyalRumbleTest, AnUnsuccessfulSearchLeavesTheListEmptyAndClosesTheOverlay) {
  // Set to false beforehand, so that the later check proves the callback itself ended the loading
  // state.
  UI::doneLoading = false;
  answer(R"({"successful":false,"message":"backend down"})");
  EXPECT_TRUE(RoyalRumbleScript::tournaments.empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(UI::doneLoading);
  UI::doneLoading = false;
  FinishedRequest failed;  // no answer at all
  browser_->getRoyalRumbleMatchesCallback(failed);
  EXPECT_TRUE(UI::doneLoading);
}

TEST_F(RoyalRumbleTest, DialogsAreCentredOnAnyScreen) {
  GameObject* dialog = browser_->filterDialog;
  RoyalRumbleScript::resizeDialog(dialog);
  EXPECT_EQ(dialog->transform().offsetMin(), (Vec2{61, 467}));
  EXPECT_EQ(dialog->transform().offsetMax(), (Vec2{-54, -353}));
}

TEST_F(RoyalRumbleTest, ATappedRowSaysWhereItsResultsStand) {
  RoyalRumbleScript::tournaments = {
      Tournament("e", "E", 4, 10, 10000, true, kNow - 47 * kHour, true, true, true),
      Tournament("f", "F", 4, 10, 10000, true, kNow - 47 * kHour, true, true, false)};
  browser_->goToPage(1);
  g_.world->step(1);
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  // Clicks the row's own button, so the way from the row to the browser's selection is tested as
  // well.
  r[0]->select->click();
  EXPECT_EQ(RoyalRumbleScript::selectedTournament.id, "e");
  EXPECT_TRUE(ui()->BottomPanel->activeSelf());
  EXPECT_EQ(ui()->BottomPanelText->text, "Match has Ended");
  EXPECT_EQ(ui()->BottomPanelButton->text, "View Results");
  // The bottom panel is still open from the first row, so its text and button must both be
  // replaced.
  r[1]->select->click();
  EXPECT_EQ(RoyalRumbleScript::selectedTournament.id, "f");
  // The start was 47 hours ago, which leaves 48 - 47 = 1 hour; the clock stands still, so the
  // seconds are exact.
  EXPECT_EQ(ui()->BottomPanelText->text, "Awaiting Results in 01:00:00");
  EXPECT_EQ(ui()->BottomPanelButton->text, "OK");
}

TEST_F(RoyalRumbleTest, TheCreationRequestFollowsTheDialog) {
  struct Case {
    const char* typed;
    int feeSteps, playerSteps;  // + presses (negative: - presses)
    const char* name;
    int64_t fee;
    int32_t players;
  };
  // An empty or blank name falls back to "New Tournament", while any other keeps its outer spaces.
  // The fee starts at 10000 hundredths and stops at both ends: 10 and 20 presses both give
  // 5000000, and 3 presses down change nothing. The player limit starts at 100, although one press
  // up gives 3; nine give 50, and ten or eleven give 100.
  const Case cases[] = {
      {"", 0, 0, "New Tournament", 10000, 100},
      {"   ", 0, 0, "New Tournament", 10000, 100},
      {" My Cup ", 0, 0, " My Cup ", 10000, 100},
      {"x", 10, 0, "x", 5000000, 100},
      {"x", 20, 0, "x", 5000000, 100},
      {"x", -3, 1, "x", 10000, 3},
      {"x", 1, 11, "x", 20000, 100},
      {"x", 0, 10, "x", 10000, 100},
      {"x", 0, 9, "x", 10000, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "' " + std::to_string(c.feeSteps) + " " +
                 std::to_string(c.playerSteps));
    // Steps must count from the defaults in each case. If the previous case's 20 presses carried
    // over, the case with 3 presses down would not end at 10000.
    Operations::call("RoyalRumbleScript.openNewTournamentDialog", "");
    ASSERT_TRUE(browser_->newTournamentPanel->activeSelf());
    browser_->nameText->text = c.typed;
    for (int i = 0; i < std::abs(c.feeSteps); ++i)
      Operations::call(c.feeSteps > 0 ? "RoyalRumbleScript.increaseEntryFee"
                                      : "RoyalRumbleScript.decreaseEntryFee",
                       "");
    for (int i = 0; i < std::abs(c.playerSteps); ++i)
      Operations::call(c.playerSteps > 0 ? "RoyalRumbleScript.increaseMaxPlayers"
                                         : "RoyalRumbleScript.decreaseMaxPlayers",
                       "");
    // The request is read back from its JSON text, so the field names that go out are checked
    // along with the values.
    const auto sent = nlohmann::json::parse(browser_->creationRequest().toJson());
    EXPECT_EQ(sent["matchName"], c.name);
    EXPECT_EQ(sent["entryFee"], c.fee);
    EXPECT_EQ(sent["maxPlayers"], c.players);
    EXPECT_EQ(sent["matchType"], "RoyalRumble");
    Operations::call("RoyalRumbleScript.closeNewTournamentDialog", "");
    EXPECT_FALSE(browser_->newTournamentPanel->activeSelf());
  }
}

TEST_F(RoyalRumbleTest, TheConfirmationAsksToJoinOrToStart) {
  RoyalRumbleScript::tournaments = {
      Tournament("c", "Cup", 3, 10, 100000, false, kNow, false, false, false),
      Tournament("d", "Dawn", 5, 10, 100000, true, kNow, false, false, false)};
  browser_->goToPage(1);
  g_.world->step(1);
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  r[0]->select->click();
  EXPECT_EQ(RoyalRumbleScript::selectedTournament.id, "c");
  EXPECT_TRUE(ui()->confirmPanel->activeSelf());
  EXPECT_EQ(ui()->confirmText->fontSize, 50);
  // The fee of 100000 hundredths is shown as 1,000, and the prize is 3 joined players x 1,000 =
  // 3,000.
  EXPECT_EQ(ui()->confirmText->text,
            "Join 'Cup'\n3/10 Players\nEntry Fee : 1,000\n Prize Money : 3,000");
  Operations::call("RoyalRumbleScript.noClicked", "");
  EXPECT_FALSE(ui()->confirmPanel->activeSelf());
  // This tournament is joined but not started, so the same tap now asks about starting the game,
  // in a larger font.
  r[1]->select->click();
  EXPECT_EQ(RoyalRumbleScript::selectedTournament.id, "d");
  EXPECT_EQ(ui()->confirmText->fontSize, 65);
  EXPECT_EQ(ui()->confirmText->text, "Do you want to \n start this game?");
}

TEST_F(RoyalRumbleTest, AStartAnswerBecomesTheSharedStageAndStartsTheGame) {
  ui()->menuPanel->setActive(false);
  ui()->confirmPanel->setActive(true);
  // A leftover value from an earlier game, so that the check for 0 below proves a reset.
  Multiplayer::spawnIndex = 7;
  // The stage travels as a JSON string inside the JSON answer, which is why its quotes are
  // escaped. Parsing the answer yields a text, and that text must be parsed again to get the
  // array.
  const std::string stage =
      R"([{\"item\":\"spikes\",\"coordinate\":84.5,\"hasLife\":false},)"
      R"({\"item\":\"platform\",\"coordinate\":360.0,\"hasLife\":true},)"
      R"({\"item\":\"breakPlatform\",\"coordinate\":610.25,\"hasLife\":false}])";
  browser_->royalRumbleMatchInitCallback(
      answered(R"({"successful":true,"message":"ok","data":")" + stage + "\"}"));
  ASSERT_EQ(Multiplayer::objSpawns.size(), 3u);
  // The coordinates 84.5, 360 and 610.25 have exact float values, so they can be compared for
  // equality.
  const std::vector<Spawn> want = {
      {"spikes", 84.5f, false}, {"platform", 360.0f, true}, {"breakPlatform", 610.25f, false}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Multiplayer::objSpawns[i].ID, want[i].ID) << i;
    EXPECT_EQ(Multiplayer::objSpawns[i].X, want[i].X) << i;
    EXPECT_EQ(Multiplayer::objSpawns[i].HasLife, want[i].HasLife) << i;
  }
  EXPECT_EQ(browser_->stageObjectsModel.stageObjects.size(), 3u);
  EXPECT_EQ(Multiplayer::type, Multiplayer::GameType::Royal);
  EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Client);
  EXPECT_EQ(Multiplayer::spawnIndex, 0);
  EXPECT_TRUE(ui()->startingGame);
  EXPECT_TRUE(ui()->UIPanel->activeSelf());
  EXPECT_FALSE(ui()->confirmPanel->activeSelf());
  EXPECT_FALSE(ui()->RoyalPanel->activeSelf());
  EXPECT_TRUE(UI::doneLoading);
}

TEST_F(RoyalRumbleTest, ARefusedJoinOrStartKeepsTheConfirmationAndSaysWhy) {
  struct Case {
    const char* what;
    // A pointer to a member function lets both callbacks go through the same checks.
    void (RoyalRumbleScript::*answer)(const FinishedRequest&);
    const char* logged;
  };
  const Case cases[] = {
      {"join", &RoyalRumbleScript::royalRumbleMatchJoinedCallback,
       "royalRumbleMatchJoinedCallback : error message: Your balance is below the entry fee"},
      {"start", &RoyalRumbleScript::royalRumbleMatchInitCallback,
       "royalRumbleMatchInitCallback : error message: Your balance is below the entry fee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created anew for each case, so a line logged by the join case cannot satisfy the start case.
    LogCapture log;
    // One spawn is put in place first, to show that a refused answer leaves the existing stage
    // alone.
    Multiplayer::objSpawns = {Spawn("platform", 1, false)};
    ui()->confirmPanel->setActive(true);
    UI::doneLoading = false;
    (browser_->*c.answer)(answered(
        R"({"successful":false,"isSuccessful":false,"message":"Your balance is below the entry fee"})"));
    EXPECT_TRUE(ui()->confirmPanel->activeSelf());
    EXPECT_TRUE(log.contains(c.logged));
    EXPECT_TRUE(log.contains("Your balance is below the entry fee"));  // the toast's line
    EXPECT_TRUE(UI::doneLoading);
    EXPECT_EQ(Multiplayer::objSpawns.size(), 1u);
    EXPECT_NE(Multiplayer::type, Multiplayer::GameType::Royal);
  }
}

TEST_F(RoyalRumbleTest, ThePlayersAnswerFillsTheListWithPlacesAndWinners) {
  auto player = [](const char* first, const char* last, std::vector<int> score, int place) {
    return nlohmann::json{{"firstName", first},
                          {"lastName", last},
                          {"photoUrl", ""},
                          {"score", score},
                          {"position", place}};
  };
  // Ann and Bob tie at 31 and share place 1, so Cy comes third. Bob has no last name, and his full
  // name must not end in a space. Dee's empty score list must count as 0.
  const auto ann = player("Ann", "Lee", {31}, 1), bob = player("Bob", "", {31}, 1),
             cy = player("Cy", "Ray", {12}, 3), dee = player("Dee", "Fox", {}, 4);
  browser_->GetPlayersInAMatchCallback(answered(nlohmann::json{
      {"successful", true},
      {"winners", {ann, bob}},
      {"players", {ann, bob, cy, dee}}}.dump()));
  struct Row {
    const char* name;
    int32_t score;
    int64_t place;
    bool winner;
  };
  const Row want[] = {{"Ann Lee", 31, 1, true},
                      {"Bob", 31, 1, true},
                      {"Cy Ray", 12, 3, false},
                      {"Dee Fox", 0, 4, false}};
  ASSERT_EQ(RoyalRumbleScript::players.size(), std::size(want));
  // Players and standings run side by side: the same index means the same person in both. The
  // sizes are asserted first because the loop indexes both lists.
  ASSERT_EQ(RoyalRumbleScript::standings.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(RoyalRumbleScript::players[i].name, want[i].name) << i;
    EXPECT_EQ(RoyalRumbleScript::players[i].score, want[i].score) << i;
    EXPECT_EQ(RoyalRumbleScript::standings[i].position, want[i].place) << i;
    // The winner mark comes from the separate winners list, which repeats the entries of Ann and
    // Bob.
    EXPECT_EQ(RoyalRumbleScript::standings[i].winner, want[i].winner) << i;
  }
  EXPECT_TRUE(UI::doneLoading);
  // A failed answer leaves the list empty.
  browser_->GetPlayersInAMatchCallback(answered(R"({"successful":false,"message":"no"})"));
  // Both lists were filled by the answer before, so a failed answer has to clear them and not just
  // add nothing.
  EXPECT_TRUE(RoyalRumbleScript::players.empty());
  EXPECT_TRUE(RoyalRumbleScript::standings.empty());
}

TEST_F(RoyalRumbleTest, TheBackKeyClosesTheTopDialogThenTheBrowser) {
  RoyalRumbleScript::tournaments = {
      Tournament("c", "Cup", 3, 10, 100000, false, kNow, false, false, false)};
  // One tournament is loaded so that index 0 exists when the confirmation case opens it.
  browser_->goToPage(1);
  g_.world->step(1);
  struct Case {
    const char* panel;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"filterPanel", [&] { Operations::call("RoyalRumbleScript.openFilterDialog", ""); }},
      {"newTournamentPanel",
       [&] { Operations::call("RoyalRumbleScript.openNewTournamentDialog", ""); }},
      {"confirmPanel", [&] { browser_->OnTournamentClicked(0); }},
      {"royalListPanel", [&] { ui()->royalListPanel->setActive(true); }},
  };
  for (const Case& c : cases) {
    // Cases share one browser, so each must be closed again by the back key before the next opens.
    c.open();
    GameObject* panel = scene().find(c.panel);
    ASSERT_TRUE(panel->activeInHierarchy()) << c.panel;
    ui()->goBack();
    EXPECT_FALSE(panel->activeInHierarchy()) << c.panel;
    // One press closes one layer: the dialog goes and the browser beneath it stays.
    EXPECT_TRUE(ui()->RoyalPanel->activeSelf()) << c.panel;
  }
  // With no dialog left open, the same key closes the browser itself and leads back to the
  // multiplayer menu.
  ui()->goBack();
  EXPECT_FALSE(ui()->RoyalPanel->activeSelf());
  EXPECT_TRUE(ui()->multiMenuPanel->activeSelf());
}

}  // namespace
}  // namespace pobo
