// The match driver on the real scene with the backend's answers and the live record's values
// handed to it directly: refusals, the client's stage, the opponent's half on the screen and
// the backend's result. The whole match against the local cloud is in the integration tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/FBHolder.h"
#include "competitions/HttpUtil.h"
#include "competitions/MatchDriver.h"
#include "game/PlayerPhysics.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

// An answer that did arrive: `error` stays empty, whatever the status.
FinishedRequest answered(int status, const Json& body) {
  FinishedRequest r;
  r.response.status = status;
  r.response.body = body.dump();
  return r;
}

// This player is "me"/"ada" and the opponent "opp"/"tunde" in either role; `role` decides which of
// them stands under "host". For "Client", the host is "opp" and the client is "me".
Json matchData(const std::string& role, const std::string& state, const std::string& winner = "") {
  Json host{{"id", role == "Host" ? "me" : "opp"}, {"name", role == "Host" ? "ada" : "tunde"}};
  Json client{{"id", role == "Host" ? "opp" : "me"}, {"name", role == "Host" ? "tunde" : "ada"}};
  return {{"matchID", "m1"}, {"gameID", "pobo"}, {"stake", 10000},
          {"fee", 1000},     {"state", state},   {"role", role},
          {"host", host},    {"client", client}, {"winnerID", winner}};
}

// Carries the success flag under both names, next to the match data.
Json ok(const Json& data) {
  return {{"isSuccessful", true}, {"successful", true}, {"message", ""}, {"data", data}};
}

class MatchDriverTest : public ::testing::Test {
 protected:
  // The FBHolder fields are static, so they are set again for each test; one test clears the user
  // id. The language is stored before the first frame, as the toasts are compared in English.
  explicit MatchDriverTest(int w = 720, int h = 1280) : w_(nullptr, w, h) {
    w_.prefs->setString("language", "english");
    w_.step();
    driver_ = MatchDriver::instance();
    FBHolder::userID = "me";
    FBHolder::userName = "ada";
    ui().OneVOnePanel->setActive(true);
  }
  UI& ui() { return w_.ui(); }
  // Presses start and answers the pair request with `data` as this player's `role`.
  void pairAs(const std::string& role) {
    w_.click("start");
    driver_->onMatchAnswer(
        answered(200, ok(matchData(role, role == "Host" ? "Waiting" : "Paired"))));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(driver_->phase(), MatchDriver::Phase::Matched);
  }
  // The opponent's half lies under the opponent's own id, beside the list of members.
  static Json recordWith(const Json& opponentHalf) {
    return {{"members", {{"me", "client"}, {"opp", "host"}}}, {"opp", opponentHalf}};
  }
  testing::ScreensWorld w_;
  MatchDriver* driver_ = nullptr;
};

TEST_F(MatchDriverTest, ARefusedOrFailedPairingReturnsToTheBetPanelWithItsReason) {
  // Only the error is set, as when the service could not be reached.
  FinishedRequest noAnswer;
  noAnswer.response.error = "refused";
  const struct {
    FinishedRequest answer;
    // The backend's own message is shown when it sent one. No answer, or a success without match
    // data, gives the general text.
    std::string toast;
  } cases[] = {
      {answered(400, {{"isSuccessful", false}, {"message", "Insufficient balance"}}),
       "Insufficient balance"},
      {noAnswer, "Could not reach the match service, try again"},
      {answered(200, {{"isSuccessful", true}}), "Could not reach the match service, try again"},
  };
  for (const auto& c : cases) {
    // The panels are put back by hand, so each case starts from the bet panel whatever the last
    // one left.
    ui().multiPairPanel->setActive(false);
    ui().OneVOnePanel->setActive(true);
    w_.click("start");
    // The waiting panel opens on the click, before an answer exists, so a refusal has to close it
    // again.
    ASSERT_TRUE(ui().multiPairPanel->activeSelf());
    driver_->onMatchAnswer(c.answer);
    w_.step();
    EXPECT_EQ(w_.toasts().back(), c.toast);
    EXPECT_TRUE(ui().OneVOnePanel->activeSelf()) << c.toast;
    EXPECT_FALSE(ui().multiPairPanel->activeSelf()) << c.toast;
    EXPECT_EQ(Multiplayer::state, Multiplayer::State::Searching);
    EXPECT_EQ(driver_->phase(), MatchDriver::Phase::Idle);
  }
}

TEST_F(MatchDriverTest, ASignedOutPlayerIsNotPaired) {
  // The click alone must refuse: no answer is handed to the driver in this test.
  FBHolder::userID.clear();
  w_.click("start");
  w_.step();
  EXPECT_EQ(w_.toasts().back(), "Sign in to play One vs One");
  EXPECT_TRUE(ui().OneVOnePanel->activeSelf());
  EXPECT_EQ(driver_->phase(), MatchDriver::Phase::Idle);
}

TEST_F(MatchDriverTest, TheClientTakesTheHostsStageBeforeItSaysReady) {
  pairAs("Client");
  EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Client);
  EXPECT_EQ(Multiplayer::state, Multiplayer::State::Pairing);
  // The opponent is a member but has written no half yet, so the state moves only to Waiting.
  driver_->onRecord({{"members", {{"me", "client"}, {"opp", "host"}}}});
  EXPECT_EQ(Multiplayer::state, Multiplayer::State::Waiting);

  // The half's first appearance starts the match-up card; "ready" is still "False" and no stage
  // comes with it.
  driver_->onRecord(recordWith({{"name", "tunde"}, {"ready", "False"}}));
  EXPECT_EQ(Multiplayer::state, Multiplayer::State::Playing);
  EXPECT_EQ(Multiplayer::oppName, "tunde");
  EXPECT_TRUE(ui().displayingMatchUp);
  w_.step(40);  // the card settles
  EXPECT_FALSE(ui().displayingMatchUp);
  EXPECT_FALSE(Multiplayer::ready) << "no stage yet";

  // The host's stage as its generator writes it.
  GameCode::setMultiplayerSpawns();
  const std::vector<Spawn> hosts = Multiplayer::objSpawns;
  const std::string text = Multiplayer::spawns;
  Multiplayer::objSpawns.clear();
  Multiplayer::spawns.clear();
  driver_->onRecord(recordWith({{"name", "tunde"}, {"ready", "True"}, {"spawns", text}}));
  w_.step();
  // The size is asserted first, so that an empty stage cannot pass for a match.
  ASSERT_EQ(Multiplayer::objSpawns.size(), 400u);
  EXPECT_EQ(Multiplayer::objSpawns, hosts);
  EXPECT_TRUE(Multiplayer::ready);
  EXPECT_EQ(Multiplayer::oppReady, "True");
}

TEST_F(MatchDriverTest, AStageTextThatIsNotOneIsNotTaken) {
  // In turn: empty, cut short, an array, an ID without its X, and an ID that is not text. Each
  // gives an empty list rather than a partial stage.
  for (const char* text : {"", "{", "[1,2]", R"({"ID1":"spikes"})", R"({"ID1":3,"X1":5})"})
    EXPECT_TRUE(GameCode::readMultiplayerSpawns(text).empty()) << text;
  // Reading goes up from ID1 and stops at the first gap: ID3 is missing, so ID4 is left out and
  // two spawns remain.
  const std::vector<Spawn> two = GameCode::readMultiplayerSpawns(
      R"({"ID1":"spikes","X1":100.5,"HasLife":false,"ID2":"platform","X2":7,"HasLife":false,"ID4":"spikes","X4":1})");
  EXPECT_EQ(two, (std::vector<Spawn>{{"spikes", 100.5f, false}, {"platform", 7.0f, false}}));
}

class MatchDriverSmallScreen : public MatchDriverTest {
 protected:
  // 540 by 960 is 0.75 of the fixture's usual 720 by 1280, so a position that was not scaled would
  // show.
  MatchDriverSmallScreen() : MatchDriverTest(540, 960) {}
};

TEST_F(MatchDriverSmallScreen, TheOpponentsHalfReachesTheScreenInItsFrame) {
  pairAs("Host");
  // The sender's frame is 720 by 1280, so x 360 becomes 360 * 0.75 = 270 and y 640 becomes 480.
  // The cases run in order on one match: the last two expect the position 540, 0 left by the
  // third.
  const struct {
    Json half;
    int32_t score, life;
    float x, y;
  } cases[] = {
      {{{"score", 4}, {"life", 3}, {"x", 360}, {"y", 640}}, 4, 3, 270, 480},
      {{{"score", 9}, {"life", 2}, {"x", 0}, {"y", 1280}}, 9, 2, 0, 960},
      // Out of range lives are held to what the life pictures show.
      {{{"score", 9}, {"life", 7}, {"x", 720}, {"y", 0}}, 9, 3, 540, 0},
      {{{"score", 10}, {"life", -1}}, 10, 0, 540, 0},
      // Values that are not numbers leave the last ones.
      {{{"score", "x"}, {"life", nullptr}, {"x", "left"}}, 10, 0, 540, 0},
  };
  for (const auto& c : cases) {
    Json half = c.half;
    half["name"] = "tunde";
    driver_->onRecord(recordWith(half));
    EXPECT_EQ(Multiplayer::oppScore, c.score) << c.half;
    EXPECT_EQ(Multiplayer::oppLife, c.life) << c.half;
    EXPECT_FLOAT_EQ(Player2Physics::X, c.x) << c.half;
    EXPECT_FLOAT_EQ(Player2Physics::Y, c.y) << c.half;
  }
}

TEST_F(MatchDriverTest, TheBackendsWinnerDecidesTheResultShown) {
  const struct {
    std::string winnerID;
    bool winner, draw;
    const char* status;
  } cases[] = {
      {"me", true, false, "ada WINS!"},
      // Ahead on the screen, yet the backend refused the score: its word holds.
      {"opp", false, false, "tunde WINS!"},
      {"draw", false, true, "ITS A DRAW!"},
  };
  for (const auto& c : cases) {
    // Returns to the menu first, so the previous case's finished match does not carry over into
    // the next pairing.
    ui().Menu();
    ui().OneVOnePanel->setActive(true);
    pairAs("Host");
    driver_->onRecord(recordWith({{"name", "tunde"}, {"score", 3}, {"life", 2}}));
    // 12 against the opponent's 3, so a result worked out from the local scores would name "ada"
    // in every case.
    GameCode::score = 12;
    Multiplayer::userName = "ada";
    UI::matchTimer = 3;  // decided during the countdown: the game does not open
    Json data = matchData("Host", "Finished", c.winnerID);
    data["client"]["score"] = 3;
    driver_->onQuietAnswer(answered(200, ok(data)));
    EXPECT_EQ(driver_->phase(), MatchDriver::Phase::Finished) << c.winnerID;
    EXPECT_EQ(Multiplayer::state, Multiplayer::State::Finished);
    EXPECT_EQ(Multiplayer::winner, c.winner) << c.winnerID;
    EXPECT_EQ(ui().isDraw, c.draw) << c.winnerID;
    // The countdown stood at 3 and must be stopped, or it would go on to open the game after the
    // result.
    EXPECT_EQ(UI::matchTimer, -1);
    ui().showWinner();
    EXPECT_EQ(ui().statusText->text, c.status);
    EXPECT_TRUE(ui().multiPairPanel->activeSelf());
  }
}

TEST_F(MatchDriverTest, ACancelledMatchBeforeTheStartGoesBackToTheMenu) {
  pairAs("Host");
  // The cancellation comes through the quiet answer after pairing, while no game is open yet.
  driver_->onQuietAnswer(answered(200, ok(matchData("Host", "Cancelled"))));
  w_.step();
  EXPECT_EQ(driver_->phase(), MatchDriver::Phase::Idle);
  EXPECT_EQ(Multiplayer::state, Multiplayer::State::Searching);
  EXPECT_TRUE(ui().menuPanel->activeSelf());
  EXPECT_EQ(w_.toasts().back(), "The match was cancelled, your bet is refunded");
}

}  // namespace
}  // namespace pobo
