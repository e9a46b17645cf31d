// A one-against-one match of the game against a second player, both on one local cloud served
// over real loopback HTTP (the server pobo-cloud runs), on a manual clock that moves with the
// game's frames: pairing, the shared stage, the countdown, play with scores, lives and
// positions crossing over, the backend's result on both sides with the balances, a rematch,
// a player who goes silent, and a cancel before the start.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "competitions/LocalStorageUtil.h"
#include "competitions/MatchDriver.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "integration/account_game_support.h"
#include "net/CurlTransport.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/cloud/backend_support.h"

namespace pobo::test {
namespace {

using cloud::test::Answer;
using cloud::test::BackendPlayer;
using Json = nlohmann::json;
using Phase = MatchDriver::Phase;

constexpr int64_t kBalance = 100000;  // hundredths
constexpr int64_t kStake = 10000;     // the bet panel's first stake, 100, in hundredths
constexpr int64_t kFee = 1000;

class MatchGame : public AccountGame {
 protected:
  void SetUp() override {
    AccountGame::SetUp();
    cloud::LocalCloudOptions o;
    o.dataFile = dir_ + "/server.sqlite";
    o.clock = clock_;
    o.tokenLifetimeSeconds = 100 * 3600;
    o.backend.tokenLifetimeSeconds = 100 * 3600;
    local_ = std::make_unique<cloud::LocalCloud>(o);
    cloud::LocalCloud* l = local_.get();
    HttpStreamHandler streams;
    if (streams_)
      streams = [l](const HttpRequest& r, const std::shared_ptr<HttpStreamSink>& sink) {
        return l->stream(r, sink);
      };
    server_ = std::make_unique<cloud::CloudServer>(
        [l](const HttpRequest& r) { return l->handle(r); }, false, cloud::ServerLimits{}, streams);
    ASSERT_TRUE(server_->start("127.0.0.1", 0)) << server_->error();
    settings_ = settings_.withLocalCloud(server_->baseUrl());
    settings_.backendUrl = server_->baseUrl();
    send_ = cloud::test::senderTo(server_->baseUrl(), curl_);
    start();
    ada_ = signIn();
    ASSERT_FALSE(ada_.empty());
    bob_ = cloud::test::backendPlayer(send_, "bob", "");
    // The game signs in to the backend after the cloud sign-in.
    ASSERT_TRUE(playUntil([] { return !LocalStorageUtil::getAuthKey().empty(); }, 10));
    credit(ada_, adaCredit_);
    credit(bob_.uid, kBalance);
  }
  void TearDown() override {
    stop();
    server_.reset();
    local_.reset();
    AccountGame::TearDown();
  }

  void credit(const std::string& uid, int64_t amount) {
    local_->backend().run(
        [&](cloud::backend::Tournaments& t, int64_t nowMs) { t.credit(uid, amount, nowMs); });
  }
  // Ada's backend balance, asked with the game's own authorization value.
  BackendPlayer adaPlayer() { return {send_, "ada", ada_, LocalStorageUtil::getAuthKey(), ""}; }
  int64_t adaBalance() { return adaPlayer().balance(); }
  MatchDriver& driver() { return *MatchDriver::instance(); }

  // Frames of the game with the cloud's clock moving along, until pred holds.
  bool playUntil(const std::function<bool()>& pred, double gameSeconds = 60) {
    const int frames = static_cast<int>(gameSeconds * 60);
    for (int i = 0; i < frames; ++i) {
      world_->step(1);
      clock_->advanceMillis(17);
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
  }
  void play(double gameSeconds) {
    playUntil([] { return false; }, gameSeconds);
  }

  Json stored(const std::string& path) {
    return local_->store().read([&](cloud::TreeStore::Reader& r) { return r.get(pathKeys(path)); });
  }
  // Bob's own half of the live record, written as his game would.
  HttpResponse bobWrites(const std::string& matchID, const Json& values,
                         const std::string& whose = "") {
    const std::string uid = whose.empty() ? bob_.uid : whose;
    return send_("PATCH", "/db/matches/pobo/" + matchID + "/" + uid + ".json?auth=" + bob_.idToken,
                 values.dump(), {});
  }
  static std::string idOf(const Answer& a) { return a.body["data"].value("matchID", ""); }

  // Ada opens the bet panel and presses start.
  void adaStarts() {
    press("multi");
    press("oneVOneButton");
    ASSERT_TRUE(shown("OneVOnePanel"));
    press("start");
    ASSERT_TRUE(playUntil([&] { return driver().phase() == Phase::Matched; }, 10))
        << "pairing did not answer";
  }

  // Both are paired in `id`; Bob says who he is (and lays out the stage when he hosts), both
  // say ready, and the countdown runs into the game. Returns Bob's stage when he hosts.
  void readyAndStart(const std::string& id, bool bobHosts) {
    Json half{{"name", "bob"}, {"photo", ""}, {"ready", "False"}, {"score", 0},
              {"life", 3},     {"x", 360.0},  {"y", 640.0},       {"updated", 0}};
    ASSERT_EQ(bobWrites(id, half).status, 200);
    ASSERT_TRUE(
        playUntil([&] { return Multiplayer::oppName == "bob" && !ui().displayingMatchUp; }, 10));
    if (bobHosts) {
      ASSERT_EQ(bobWrites(id, {{"spawns", bobStage_}, {"ready", "True"}}).status, 200);
      ASSERT_TRUE(playUntil(
          [&] { return stored("matches/pobo/" + id + "/" + ada_ + "/ready") == "True"; }, 10));
      EXPECT_EQ(Multiplayer::objSpawns, GameCode::readMultiplayerSpawns(bobStage_));
    } else {
      ASSERT_TRUE(playUntil(
          [&] { return stored("matches/pobo/" + id + "/" + ada_ + "/ready") == "True"; }, 10));
      const Json text = stored("matches/pobo/" + id + "/" + ada_ + "/spawns");
      ASSERT_TRUE(text.is_string());
      // What Bob's game reads is Ada's stage, entry by entry.
      EXPECT_EQ(GameCode::readMultiplayerSpawns(text.get<std::string>()), Multiplayer::objSpawns);
      EXPECT_EQ(Multiplayer::objSpawns.size(), 400u);
      ASSERT_EQ(bobWrites(id, {{"ready", "True"}}).status, 200);
    }
    EXPECT_TRUE(bob_.onMatch("ready", id).ok());
    ASSERT_TRUE(playUntil([] { return UI::matchTimer > 0; }, 10)) << "no countdown";
    // The status line counts down, then the game screen opens.
    std::vector<std::string> status;
    ASSERT_TRUE(playUntil(
        [&] {
          if (status.empty() || status.back() != ui().statusText->text)
            status.push_back(ui().statusText->text);
          return shown("UIPanel2");
        },
        10))
        << "the game did not open";
    EXPECT_EQ(status, (std::vector<std::string>{"Starting match...", "3", "2", "1", "0"}));
    EXPECT_EQ(Multiplayer::spawnIndex, 0);
    ASSERT_TRUE(playUntil([] { return GameCode::running; }, 10));
    // A fresh body, on the stage and seen there (the first one was hidden under the menus).
    PlayerPhysics* body = game().playerBody();
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->gameObject().activeInHierarchy());
    EXPECT_EQ(GameCode::life, 3);
  }

  std::unique_ptr<cloud::LocalCloud> local_;
  std::unique_ptr<cloud::CloudServer> server_;
  std::shared_ptr<CurlTransport> curl_ = std::make_shared<CurlTransport>();
  cloud::test::Sender send_;
  std::string ada_;
  int64_t adaCredit_ = kBalance;
  bool streams_ = true;  // the server streams database reads
  BackendPlayer bob_;
  // A short stage of Bob's making, as his generator writes it.
  std::string bobStage_ =
      R"({"ID1":"platform","X1":100.5,"HasLife":false,"ID2":"spikes","X2":600,"HasLife":false,)"
      R"("ID3":"breakPlatform","X3":360,"HasLife":false})";
};

// The same match with the record streamed, and read by the driver on a server that answers
// a stream as a plain read.
class MatchGameStreams : public MatchGame, public ::testing::WithParamInterface<bool> {
 protected:
  MatchGameStreams() { streams_ = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Record, MatchGameStreams, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Streamed" : "Read"; });

TEST_P(MatchGameStreams, AMatchFromPairingToTheResultThenARematchThatBobLeaves) {
  for (const bool bobHosts : {false, true}) {
    SCOPED_TRACE(bobHosts ? "Bob hosts" : "Ada hosts");
    const int64_t adaBefore = adaBalance(), bobBefore = bob_.balance();
    std::string id;
    if (bobHosts) {
      Answer b = bob_.pair(kStake);
      ASSERT_TRUE(b.ok()) << b.body;
      id = idOf(b);
      adaStarts();
      EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Client);
    } else {
      adaStarts();
      EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Host);
      EXPECT_EQ(ui().statusText->text, "Waiting for Opponent");
      Answer b = bob_.pair(kStake);
      ASSERT_TRUE(b.ok()) << b.body;
      id = idOf(b);
      EXPECT_EQ(b.body["data"]["role"], "Client");
    }
    ASSERT_EQ(driver().matchID(), id);
    EXPECT_EQ(adaBalance(), adaBefore - kStake - kFee);
    // Nobody writes the other's half.
    EXPECT_NE(bobWrites(id, {{"score", 99}}, ada_).status, 200);

    readyAndStart(id, bobHosts);

    // Both play: what each reports reaches the other.
    ASSERT_EQ(bobWrites(id, {{"score", 1}, {"life", 2}, {"x", 180.0}, {"y", 320.0}}).status, 200);
    EXPECT_TRUE(bob_.onMatch("alive", id, 1).ok());
    ASSERT_TRUE(
        playUntil([] { return Multiplayer::oppScore == 1 && Multiplayer::oppLife == 2; }, 5));
    EXPECT_FLOAT_EQ(Player2Physics::X, 180.0f);  // the game's screen is 720 wide
    EXPECT_FLOAT_EQ(Player2Physics::Y, 320.0f);
    EXPECT_EQ(ui().p2life->texture, "2life");
    // What Bob reads of Ada follows her game within a few of its reports.
    play(2);
    ASSERT_GE(GameCode::score, 1);
    EXPECT_TRUE(playUntil(
        [&] {
          const Json adaHalf = stored("matches/pobo/" + id + "/" + ada_);
          return adaHalf.value("score", -1) == GameCode::score &&
                 adaHalf.value("life", -1) == GameCode::life;
        },
        1))
        << stored("matches/pobo/" + id + "/" + ada_) << " against " << GameCode::score << "/"
        << GameCode::life;

    // Bob is out at 2; Ada, ahead once past it, has won as the game stands.
    ASSERT_EQ(bobWrites(id, {{"score", 2}, {"life", 0}}).status, 200);
    Answer bs = bob_.onMatch("submit", id, 2);
    ASSERT_TRUE(bs.ok()) << bs.body;
    ASSERT_TRUE(playUntil([&] { return driver().phase() == Phase::Finished; }, 30));
    const Answer seen = bob_.match(id);
    EXPECT_EQ(seen.body["data"]["winnerID"], ada_);
    EXPECT_EQ(driver().winnerID(), ada_);
    EXPECT_TRUE(Multiplayer::winner);
    ASSERT_TRUE(playUntil([&] { return ui().statusText->text == "ada obi WINS!"; }, 3));
    EXPECT_TRUE(shown("multiPairPanel"));
    EXPECT_EQ(adaBalance(), adaBefore - kStake - kFee + 2 * kStake);
    EXPECT_EQ(bob_.balance(), bobBefore - kStake - kFee);

    // A rematch is a new match of the same two.
    press("rematch");
    Answer again = bob_.pair(kStake, id);
    ASSERT_TRUE(again.ok()) << again.body;
    const std::string second = idOf(again);
    EXPECT_NE(second, id);
    ASSERT_TRUE(playUntil([&] { return driver().phase() == Phase::Matched; }, 10));
    EXPECT_EQ(driver().matchID(), second);
    readyAndStart(second, again.body["data"].value("role", "") == "Host");

    // Bob disappears: after the leave time-out the match is Ada's.
    ASSERT_TRUE(playUntil([&] { return driver().phase() == Phase::Finished; }, 25));
    EXPECT_EQ(bob_.match(second).body["data"]["winnerID"], ada_);
    EXPECT_TRUE(Multiplayer::winner);
    EXPECT_EQ(adaBalance(), adaBefore - 2 * kFee + 2 * kStake);
    EXPECT_EQ(bob_.balance(), bobBefore - 2 * (kStake + kFee));
    press("cancel");
    play(0.2);
    ASSERT_TRUE(shown("menuPanel"));
  }
  EXPECT_EQ(log_.contains("Match record stream is silent; reading it instead"), !GetParam());
}

TEST_F(MatchGame, ACancelBeforeTheStartRefundsTheEntry) {
  const struct {
    bool paired;  // Bob has joined
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paired ? "paired" : "waiting");
    const int64_t before = adaBalance(), bobBefore = bob_.balance();
    adaStarts();
    const std::string id = driver().matchID();
    EXPECT_EQ(adaBalance(), before - kStake - kFee);
    if (c.paired) {
      ASSERT_TRUE(bob_.pair(kStake).ok());
    }
    press("cancel");
    play(0.5);
    EXPECT_TRUE(shown("menuPanel"));
    EXPECT_EQ(driver().phase(), Phase::Idle);
    EXPECT_EQ(adaPlayer().match(id).body["data"]["state"], "Cancelled");
    EXPECT_EQ(adaBalance(), before);
    EXPECT_EQ(bob_.balance(), bobBefore);
  }
}

TEST_F(MatchGame, TheGameClosingBeforeTheStartCancelsTheMatch) {
  BackendPlayer ada = adaPlayer();  // the authorization value outlives the game
  const int64_t before = ada.balance();
  adaStarts();
  const std::string id = driver().matchID();
  ASSERT_EQ(ada.balance(), before - kStake - kFee);
  stop();  // the window is closed
  EXPECT_EQ(ada.match(id).body["data"]["state"], "Cancelled");
  EXPECT_EQ(ada.balance(), before);
}

class PoorMatchGame : public MatchGame {
 protected:
  PoorMatchGame() { adaCredit_ = kStake; }  // the stake without its fee
};

TEST_F(PoorMatchGame, AShortBalanceIsRefusedWithTheBackendsMessage) {
  const int64_t before = adaBalance();
  press("multi");
  press("oneVOneButton");
  press("start");
  ASSERT_TRUE(playUntil([&] { return shown("OneVOnePanel"); }, 10));
  EXPECT_EQ(driver().phase(), Phase::Idle);
  EXPECT_FALSE(shown("multiPairPanel"));
  ASSERT_FALSE(toasts().empty());
  EXPECT_NE(toasts().back().find("alance"), std::string::npos) << toasts().back();
  EXPECT_EQ(adaBalance(), before);
}

}  // namespace
}  // namespace pobo::test
