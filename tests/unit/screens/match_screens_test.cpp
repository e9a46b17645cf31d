// The 1v1 screens on the real scene, driven the way the match driver will drive them: by
// writing Multiplayer's match fields and UI::matchTimer.
#include <gtest/gtest.h>

#include <vector>

#include "account/FBHolder.h"
#include "competitions/MatchDriver.h"
#include "game/PlayerPhysics.h"
#include "platform/log/Log.h"
#include "platform/time/Time.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// Each case writes the static match fields, steps the scene and reads back what the widgets hold,
// so the screens are checked without a driver or a second player. The bet buttons set the stake,
// pressing start moves the pairing card off screen, and showMatchUp lets later frames slide it
// back in. The match timer then opens the game screen, and showWinner turns the scores into a
// result. Most cases advance through frame(), which holds back the once-a-second tick; the
// countdown and the final verdict need that tick and use plain steps instead.
float xOf(const GameObject* o) {
  return o->transform().position().x;
}
float heightOf(const GameObject* o) {
  return o->transform().position().y;
}
std::string picture(const GameObject* o) {
  return o->getComponent<RawImage>()->texture;
}

class MatchScreens : public ::testing::Test {
 protected:
  // The height matters to the slide cases: the card travels 1280 / 1.83, about 699.45 units, and
  // the step counts expected below follow from that.
  explicit MatchScreens(int w = 720, int h = 1280) : w_(nullptr, w, h) {
    w_.prefs->setString("language", "english");
    // These cases drive the screens by hand, as a driver would; the scene's own driver stays
    // out of it (it would pair through a backend).
    w_.scene().findComponent<MatchDriver>()->setEnabled(false);
    // The fixture's own first step comes after the driver is switched off, so the driver takes no
    // part in it.
    w_.step();
  }
  UI& ui() { return w_.ui(); }
  // The once-a-second tick stays away, so a field set by the test is read as set.
  void frame() {
    // Must be renewed before every step: with the last update 1000 seconds in the future, the next
    // tick is not due during this frame.
    w_.game().lastUpdate = Time::time() + 1000.0f;
    w_.step();
  }
  testing::ScreensWorld w_;
};

// UI::index is the position in the stake table. The cases pin position 0 to 100, 1 to 200, 3 to
// 1,000 and 9 to 50,000, and a press beyond either end leaves the stake where it is. The winnings
// shown are twice the stake and the fee adds a tenth: 1,000 gives 2,000 and 1,100.
TEST_F(MatchScreens, BetButtonsStepThroughTheTable) {
  const struct {
    std::vector<const char*> presses;
    int32_t stake;
    const char *stakeText, *info1, *info2;
  } cases[] = {
      {{"plus", "plus", "plus", "plus", "plus", "plus", "plus", "plus", "plus"},
       50000,
       "50,000",
       "to win 100,000",
       "(+10% bet fee = 55,000)"},
      {{"minus"}, 100, "100", "to win 200", "(+10% bet fee = 110)"},
      {{"plus", "plus", "plus"}, 1000, "1,000", "to win 2,000", "(+10% bet fee = 1,100)"},
      {{"plus", "plus", "minus"}, 200, "200", "to win 400", "(+10% bet fee = 220)"},
      // Past the top the stake stays at 50,000.
      {std::vector<const char*>(12, "plus"), 50000, "50,000", "to win 100,000",
       "(+10% bet fee = 55,000)"},
  };
  ui().OneVOnePanel->setActive(true);
  for (auto& c : cases) {
    // Position and stake are separate statics and the buttons work from the position, so both go
    // back to the start of the table for each case.
    UI::index = 0;
    Multiplayer::stake = 100;
    // The marker proves that a press rewrites all three captions even when the stake does not
    // change, as with minus at the bottom of the table.
    ui().stakeText->text = ui().info1->text = ui().info2->text = "?";
    for (const char* b : c.presses) w_.click(b);
    EXPECT_EQ(Multiplayer::stake, c.stake) << c.presses.size();
    EXPECT_EQ(ui().stakeText->text, c.stakeText);
    EXPECT_EQ(ui().info1->text, c.info1);
    EXPECT_EQ(ui().info2->text, c.info2);
  }
}

// Menu() resets the stake but leaves the index at 3, so the next plus goes on to position 4 and
// gives 2,000, not the 200 that follows a stake of 100.
TEST_F(MatchScreens, TheMenuPutsTheStakeBackButNotTheTablePosition) {
  ui().OneVOnePanel->setActive(true);
  for (int i = 0; i < 3; ++i) w_.click("plus");
  ASSERT_EQ(Multiplayer::stake, 1000);
  ui().Menu();
  EXPECT_EQ(Multiplayer::stake, 100);
  EXPECT_EQ(UI::index, 3);
  w_.click("plus");
  EXPECT_EQ(Multiplayer::stake, 2000);
  EXPECT_EQ(ui().stakeText->text, "2,000");
}

TEST_F(MatchScreens, StartOpensPairingWithTheCardOffScreen) {
  ui().OneVOnePanel->setActive(true);
  // The rest positions have to be read before the click, because pressing start displaces the card
  // at once.
  const float p1 = xOf(ui().p1Profile), p2 = xOf(ui().p2Profile);
  const float stake = heightOf(&ui().stakeText2->gameObject());
  LogCapture log;
  w_.click("start");
  EXPECT_EQ(log.count("Starting Multiplayer"), 1);
  EXPECT_FALSE(ui().OneVOnePanel->activeSelf());
  EXPECT_TRUE(ui().multiPairPanel->activeSelf());
  EXPECT_EQ(picture(ui().loading), "progress_bar2");
  EXPECT_EQ(Multiplayer::gameID, "pobo");
  // Player one leaves to the left, player two to the right and the stake line downwards, each by
  // about 699.45 units.
  EXPECT_NEAR(xOf(ui().p1Profile), p1 - 1280 / 1.83f, 0.01f);
  EXPECT_NEAR(xOf(ui().p2Profile), p2 + 1280 / 1.83f, 0.01f);
  EXPECT_NEAR(heightOf(&ui().stakeText2->gameObject()), stake - 1280 / 1.83f, 0.01f);
}

// At 30 units a frame, 23 moves cover 690 of the 699.45 units, so a 24th is needed. It takes each
// element to 720, about 20.55 past its rest position. One more frame then notices that the card
// has arrived and clears displayingMatchUp.
TEST_F(MatchScreens, TheCardSlidesInIn24FramesAndShowsTheMatch) {
  ui().OneVOnePanel->setActive(true);
  w_.click("start");
  Multiplayer::userName = "Ada";
  Multiplayer::oppName = "Bo";
  Multiplayer::stake = 500;
  Multiplayer::connection = Multiplayer::Connection::Host;
  Multiplayer::state = Multiplayer::State::Playing;
  // Only starts the slide; the moves themselves happen in the frames that follow.
  ui().showMatchUp();
  EXPECT_EQ(ui().internetText->text, "");
  GameObject* winnings = &ui().winningsText->gameObject();
  int moves = 0, frames = 0;
  // The limit of 100 frames turns a slide that never ends into a failed expectation instead of a
  // hang.
  while (ui().displayingMatchUp && frames < 100) {
    const float before = heightOf(winnings);
    frame();
    ++frames;
    // Moves are counted apart from frames because the closing frame changes no position.
    if (heightOf(winnings) != before) {
      ++moves;
      EXPECT_FLOAT_EQ(heightOf(winnings) - before, 30.0f);
    }
  }
  EXPECT_EQ(moves, 24);
  EXPECT_EQ(frames, 25) << "the frame after the last move finds the card in place";
  EXPECT_EQ(picture(ui().loading), "blank");
  // Each element ends at its rest position or past it by less than one step.
  EXPECT_GE(xOf(ui().p1Profile), ui().p1ProfileX);
  // The overshoot of about 20.55 is why this is a range of one step and not an exact position.
  EXPECT_LT(xOf(ui().p1Profile), ui().p1ProfileX + 30);
  EXPECT_LE(xOf(ui().p2Profile), ui().p2ProfileX);
  EXPECT_GT(xOf(ui().p2Profile), ui().p2ProfileX - 30);
  EXPECT_GE(heightOf(winnings), ui().winningsY);
  EXPECT_EQ(ui().stakeText2->text, "BET : N500");
  EXPECT_EQ(ui().winningsText->text, "TOTAL WINNINGS : N1000");
  EXPECT_EQ(ui().p1Name->text, "Ada");
  EXPECT_EQ(ui().p2Name->text, "Bo");
  EXPECT_TRUE(Multiplayer::ready) << "the host is ready once the card is in place";
}

// No start click means nothing was displaced, so the first frame already finds the card at rest
// and ends the display. The client side is used here to show that arrival alone does not set
// ready.
TEST_F(MatchScreens, WithoutStartTheCardIsInPlaceAtOnce) {
  Multiplayer::connection = Multiplayer::Connection::Client;
  ui().showMatchUp();
  frame();
  EXPECT_FALSE(ui().displayingMatchUp);
  EXPECT_FALSE(Multiplayer::ready) << "only the host readies itself";
}

TEST_F(MatchScreens, StatusLineAndReadyMarks) {
  using S = Multiplayer::State;
  using C = Multiplayer::Connection;
  // With a negative timer the state picks the text, and while pairing only a client gets the
  // "Pairing with Opponent" wording. From 0 to 3 the number itself is shown, and 4 still reads
  // "Starting match...". Searching and Finished write nothing.
  const struct {
    S state;
    C connection;
    int32_t timer;
    const char* status;
  } cases[] = {
      {S::Pairing, C::Client, -1, "Pairing with Opponent"},
      {S::Pairing, C::Host, -1, "Waiting for Opponent"},
      {S::Pairing, C::Offline, -5, "Waiting for Opponent"},
      {S::Waiting, C::Host, -1, "Opponent is Connecting"},
      {S::Playing, C::Client, -1, "Paired"},
      {S::Searching, C::Host, -1, "(left alone)"},
      {S::Finished, C::Host, -1, "(left alone)"},
      {S::Playing, C::Host, 3, "3"},
      {S::Playing, C::Host, 0, "0"},
      {S::Playing, C::Host, 4, "Starting match..."},
  };
  ui().multiPairPanel->setActive(true);
  for (auto& c : cases) {
    Multiplayer::state = c.state;
    Multiplayer::connection = c.connection;
    UI::matchTimer = c.timer;
    // Written before each frame, so a state that leaves the line untouched can be told from one
    // that writes it.
    ui().statusText->text = "(left alone)";
    frame();
    EXPECT_EQ(ui().statusText->text, c.status) << static_cast<int>(c.state) << " " << c.timer;
  }
  // The player's own flag is a bool but the opponent's is text, and only the exact spelling "True"
  // counts: "true" and the empty string both give a blank mark.
  const struct {
    bool ready;
    const char* oppReady;
    const char *p1, *p2;
  } marks[] = {{true, "True", "ready", "ready"},
               {false, "true", "blank", "blank"},
               {false, "True", "blank", "ready"},
               {true, "", "ready", "blank"}};
  for (auto& m : marks) {
    Multiplayer::ready = m.ready;
    Multiplayer::oppReady = m.oppReady;
    frame();
    EXPECT_EQ(picture(ui().p1Ready), m.p1) << m.oppReady;
    EXPECT_EQ(picture(ui().p2Ready), m.p2) << m.oppReady;
  }
}

// The timer starts at 2 and is brought down by the once-a-second tick, so this case steps the
// world directly; frame() would hold the countdown still.
TEST_F(MatchScreens, CountdownOpensTheGameScreenWithBothPlayers) {
  ui().multiPairPanel->setActive(true);
  Multiplayer::userName = "Ada";
  Multiplayer::oppName = "Bo";
  Multiplayer::connection = Multiplayer::Connection::Client;
  Multiplayer::state = Multiplayer::State::Playing;
  Multiplayer::oppLife = 2;
  // All three are raised beforehand so that the check further down shows the start of the game
  // clearing them.
  Multiplayer::winnerSet = Multiplayer::ready = Multiplayer::restarting = true;
  UI::matchTimer = 2;
  int frames = 0;
  // Bounded, so a countdown that never finishes fails at the assertion below.
  while (!ui().UIPanel2->activeSelf() && frames < 400) {
    w_.step();
    ++frames;
  }
  ASSERT_TRUE(ui().UIPanel2->activeSelf());
  EXPECT_FALSE(ui().multiPairPanel->activeSelf());
  EXPECT_FALSE(ui().UIPanel->activeSelf());
  EXPECT_TRUE(ui().startingGame);
  EXPECT_EQ(ui().p1GameName->text, "Ada");
  EXPECT_EQ(ui().p2GameName->text, "Bo");
  EXPECT_EQ(ui().p1life->texture, ui().lifeImages[static_cast<size_t>(GameCode::life)]);
  // The opponent's picture name is built from the life count, so oppLife 2 gives "2life", while
  // the player's own picture is looked up in lifeImages by GameCode::life.
  EXPECT_EQ(ui().p2life->texture, "2life");
  EXPECT_FALSE(Multiplayer::winnerSet || Multiplayer::ready || Multiplayer::restarting);
  // One opponent body, kept through a second start.
  EXPECT_EQ(w_.scene().findComponents<Player2Physics>().size(), 1u);
  // Calling the start again must reuse the opponent's body; a second one would make the count 2.
  ui().startMultiPlayer();
  EXPECT_EQ(w_.scene().findComponents<Player2Physics>().size(), 1u);
}

// Being behind settles the match at once, even with the opponent on 3 lives. Being ahead 5 to 3 is
// only pending until the opponent's lives reach 0, and a level score becomes a draw at that same
// point.
TEST_F(MatchScreens, ResultTable) {
  Multiplayer::userName = "Ada";
  Multiplayer::oppName = "Bo";
  Multiplayer::stake = 1000;
  // s and o are the player's and the opponent's scores written before the call; the fields from
  // winnerSet on are what must hold after it.
  struct Step {
    int32_t s, o, oppLife;
    bool winnerSet, pending;
    const char *status, *stake;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } matches[] = {
      {"ahead, opponent alive, then out",
       {{5, 3, 2, false, true, "OPPONENT STILL IN GAME...", "AMOUNT TO BE WON : N2000"},
        {5, 3, 0, true, false, "Ada WINS!", "AMOUNT WON : N2000"}}},
      {"level and alive decides nothing, then a draw",
       {{4, 4, 1, false, false, "Bo WINS!", "AMOUNT WON : N2000"},
        {4, 4, 0, true, false, "ITS A DRAW!", "Nobody won"}}},
      {"behind",
       {{2, 7, 3, true, false, "Bo WINS!", "AMOUNT WON : N2000"},
        // Decided once: a later lead changes nothing.
        {9, 7, 0, true, false, "Bo WINS!", "AMOUNT WON : N2000"}}},
      {"ahead of an opponent on 0 decides nothing",
       {{3, 0, 2, false, false, "Bo WINS!", "AMOUNT WON : N2000"}}},
  };
  for (auto& m : matches) {
    // Cleared for each match but not between its steps, because a verdict has to carry over: after
    // losing 2 to 7, a later 9 to 7 must still read as a loss.
    Multiplayer::winnerSet = Multiplayer::winner = Multiplayer::pending = false;
    ui().isDraw = false;
    for (auto& st : m.steps) {
      GameCode::score = st.s;
      Multiplayer::oppScore = st.o;
      Multiplayer::oppLife = st.oppLife;
      ui().showWinner();
      EXPECT_EQ(Multiplayer::winnerSet, st.winnerSet) << m.name;
      EXPECT_EQ(Multiplayer::pending, st.pending) << m.name;
      EXPECT_EQ(ui().statusText->text, st.status) << m.name;
      // The result reuses the stake line for the amount, twice the stake of 1000, and leaves the
      // winnings line empty.
      EXPECT_EQ(ui().stakeText2->text, st.stake) << m.name;
      EXPECT_EQ(ui().winningsText->text, "") << m.name;
      EXPECT_EQ(ui().p1Name->text, "Ada\n(" + std::to_string(st.s) + ")") << m.name;
      EXPECT_EQ(ui().p2Name->text, "Bo\n(" + std::to_string(st.o) + ")") << m.name;
    }
  }
}

TEST_F(MatchScreens, AFinishedMatchShowsItsResultOnTheTickAndTheRematchSlidesUp) {
  ui().OneVOnePanel->setActive(true);
  w_.click("start");
  Multiplayer::userName = "Ada";
  Multiplayer::oppName = "Bo";
  GameCode::score = 8;
  Multiplayer::oppScore = 2;
  Multiplayer::oppLife = 0;
  Multiplayer::state = Multiplayer::State::Finished;
  GameObject* button = &ui().rematch->gameObject();
  // Entry 0 is the height before any frame, so entry n is the height after n frames and entries 24
  // and 25 compare the last move with the frame after it.
  std::vector<float> heights{heightOf(button)};
  // These frames keep the tick away, so the button can slide while the result is still undecided.
  for (int i = 0; i < 30; ++i) {
    frame();
    heights.push_back(heightOf(button));
  }
  EXPECT_FLOAT_EQ(heights[1] - heights[0], 30.0f);
  EXPECT_GE(heights.back(), ui().rematchY);
  EXPECT_LT(heights.back(), ui().rematchY + 30);
  EXPECT_EQ(heights[24], heights[25]) << "at rest after 24 steps";
  // The once-a-second tick decides.
  w_.game().lastUpdate = 0;
  // With lastUpdate at 0 the tick is overdue. The opponent has no lives left and trails 8 to 2, so
  // the first tick that looks at the scores can name the winner.
  for (int i = 0; i < 70 && ui().statusText->text != "Ada WINS!"; ++i) w_.step();
  EXPECT_EQ(ui().statusText->text, "Ada WINS!");
  EXPECT_TRUE(Multiplayer::winner);
  LogCapture log;
  w_.click("rematch");
  EXPECT_EQ(log.count("Rematching Opponent"), 1);
  // A rematch goes straight back to Playing with ready set, without passing through pairing again.
  EXPECT_EQ(Multiplayer::state, Multiplayer::State::Playing);
  EXPECT_TRUE(Multiplayer::ready);
}

TEST_F(MatchScreens, TheOneVOneEntryOpensTheBetPanelAndTakesNoStake) {
  // Kept to show that opening the bet panel costs nothing.
  const double cash = FBHolder::myCash;
  ui().multiMenuPanel->setActive(true);
  ui().oneVOneMenu();
  w_.step();
  EXPECT_TRUE(ui().OneVOnePanel->activeSelf());
  EXPECT_FALSE(ui().multiMenuPanel->activeSelf());
  for (const std::string& t : w_.toasts()) EXPECT_EQ(t.find("coming soon"), std::string::npos) << t;
  EXPECT_EQ(FBHolder::myCash, cash);
  EXPECT_EQ(Multiplayer::stake, 100);
}

}  // namespace
}  // namespace pobo
