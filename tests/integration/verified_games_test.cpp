// Games verified by the backend over loopback: a session names the seed, the replay is played
// by pobo-cloud's worker processes, and the verdict pays only what the replay earned. Tampered
// and reused replays are refused with their reason and listed for the operator.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>

#include "app/ReplayRun.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "cloud/ReplayVerifier.h"
#include "cloud/backend/VerifiedGames.h"
#include "game/GameCode.h"
#include "game/game_support.h"
#include "net/CurlTransport.h"
#include "platform/replay/ReplayRecord.h"
#include "unit/cloud/backend_support.h"

namespace pobo {
namespace {

#ifdef POBO_CLOUD_EXE
using cloud::test::Answer;
using cloud::test::BackendPlayer;
using nlohmann::json;

const std::string kApiKey = "api-key-verified-games";

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// One game on the given seed and session: a tap, then the left half held until the game is
// over (a closed stage ends such a game within a few minutes of game time).
struct Game {
  ReplayRecord record;
  ReplayOutcome live;
};
Game playOne(uint64_t seed, const std::string& session, bool autopilot = false) {
  testing::GameWorld g(7);
  EXPECT_TRUE(g.started);
  ReplayRecord header;
  header.seed = seed;
  header.session = session;
  header.autopilot = autopilot;
  GameCode::game->beginPlayWith(header);  // in place of the one the menu asked for
  g.world->touchDown(360, 640);
  g.world->step(1);
  g.world->touchUp();
  g.world->step(30);
  g.world->touchDown(100, 640);
  for (int i = 0; i < 60 * 300 && !GameCode::lastReplay; ++i) g.world->step(1);
  Game out;
  EXPECT_TRUE(GameCode::lastReplay);
  if (GameCode::lastReplay) out.record = *GameCode::lastReplay;
  out.live = lastGameOutcome();
  return out;
}

class VerifiedGames : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("pobo_games_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(1767225600000);
  std::unique_ptr<cloud::LocalCloud> local;
  std::unique_ptr<cloud::CloudServer> server;
  std::shared_ptr<CurlTransport> curl = std::make_shared<CurlTransport>();
  cloud::test::Sender send;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.apiKey = kApiKey;
    o.clock = clock;
    o.tokenLifetimeSeconds = 100 * 3600;
    o.backend.tokenLifetimeSeconds = 100 * 3600;
    local = std::make_unique<cloud::LocalCloud>(o);
    local->backend().games().setVerifier(std::make_shared<cloud::ReplayVerifier>(
        std::vector<std::string>{POBO_CLOUD_EXE, "replay-worker"}, 2));
    server = std::make_unique<cloud::CloudServer>(
        [l = local.get()](const HttpRequest& r) { return l->handle(r); });
    ASSERT_TRUE(server->start("127.0.0.1", 0)) << server->error();
    send = cloud::test::senderTo(server->baseUrl(), curl);
  }
  void TearDown() override {
    server.reset();
    local.reset();
    std::filesystem::remove_all(dir);
  }
  // A session opened now; its seed as a number.
  std::pair<std::string, uint64_t> session(const BackendPlayer& p) {
    Answer a = p.post("/games/session", json::object());
    EXPECT_TRUE(a.ok()) << a.body;
    return {a.body.value("session", ""), std::stoull(a.body.value("seed", "0"))};
  }
  Answer claim(const BackendPlayer& p, const ReplayRecord& r, const ReplayOutcome& totals) {
    return p.post("/games", {{"replay", base64(encodeReplay(r))},
                             {"score", totals.score},
                             {"gems", totals.gems},
                             {"cash", totals.cash},
                             {"stage", totals.stageDigest}});
  }
};

TEST_F(VerifiedGames, AReplayPaysWhatItEarnedAndTamperedOrReusedOnesAreRefused) {
  BackendPlayer ann = cloud::test::backendPlayer(send, "ann", kApiKey);
  auto [id, seed] = session(ann);
  ASSERT_FALSE(id.empty());
  Game g = playOne(seed, id);
  ASSERT_TRUE(g.live.ok);
  ASSERT_GT(g.live.score, 0);
  clock->advanceMillis(static_cast<int64_t>(g.record.seconds() * 1000) + 1000);

  struct Case {
    const char* name;
    void (*tamper)(ReplayRecord&, ReplayOutcome&);
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"totals inflated", [](ReplayRecord&, ReplayOutcome& t) { t.score += 1; }, 422,
       "The game's totals differ from its replay"},
      {"a touch moved",
       [](ReplayRecord& r, ReplayOutcome&) {
         for (auto& f : r.frames)
           for (auto& t : f.touches) t.position.x = 720 - t.position.x;
       },
       422, nullptr},
      {"a frame dropped",
       [](ReplayRecord& r, ReplayOutcome&) { r.frames.erase(r.frames.begin() + 30); }, 422,
       nullptr},
      {"another version", [](ReplayRecord& r, ReplayOutcome&) { r.engineVersion += 1; }, 422,
       "the replay is of engine version 2, this server plays version 1"},
      {"another seed", [](ReplayRecord& r, ReplayOutcome&) { r.seed += 1; }, 422, nullptr},
      {"the honest game", [](ReplayRecord&, ReplayOutcome&) {}, 200, "Game verified"},
      {"claimed twice", [](ReplayRecord&, ReplayOutcome&) {}, 422,
       "The game's session was claimed already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayRecord r = g.record;
    ReplayOutcome totals = g.live;
    c.tamper(r, totals);
    Answer a = claim(ann, r, totals);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.message) {
      EXPECT_EQ(a.body.value("message", ""), c.message);
    }
    if (a.status == 200) {
      EXPECT_EQ(a.body["score"], g.live.score);
      EXPECT_EQ(a.body["stage"], g.live.stageDigest);
      EXPECT_EQ(a.body["paysCash"], true);
    }
  }
  // Every verdict is listed for the operator, the newest first; one game is verified.
  std::vector<cloud::backend::GameRecord> listed;
  local->backend().runGames(
      [&](cloud::backend::VerifiedGames& v) { listed = v.recent(ann.uid, 50); });
  ASSERT_EQ(listed.size(), std::size(cases));
  int verified = 0;
  for (const auto& l : listed) verified += l.verified ? 1 : 0;
  EXPECT_EQ(verified, 1);
  EXPECT_EQ(listed.front().reason, "The game's session was claimed already");
}

TEST_F(VerifiedGames, LongerThanItsSessionOfflineAndAutopilotGames) {
  BackendPlayer bob = cloud::test::backendPlayer(send, "bob", kApiKey);
  // Claimed a second after the session opened, for a game of many seconds.
  auto [id, seed] = session(bob);
  Game quick = playOne(seed, id);
  clock->advanceMillis(1000);
  Answer early = claim(bob, quick.record, quick.live);
  EXPECT_EQ(early.status, 422);
  EXPECT_EQ(early.body.value("message", ""), "The game is longer than its session has been open");
  // A game on its own seed: verified, its gems pay, no cash and no board.
  Game offline = playOne(12345, "");
  Answer own = claim(bob, offline.record, offline.live);
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.body["paysCash"], false);
  EXPECT_EQ(own.body["entersBoard"], false);
  EXPECT_EQ(own.body["paysGems"], true);
  // The autopilot's game counts but pays nothing.
  auto [id2, seed2] = session(bob);
  Game pilot = playOne(seed2, id2, true);
  clock->advanceMillis(600 * 1000);
  Answer auto_ = claim(bob, pilot.record, pilot.live);
  EXPECT_EQ(auto_.status, 200) << auto_.body;
  EXPECT_EQ(auto_.body["paysCash"], false);
  EXPECT_EQ(auto_.body["paysGems"], false);
}
#endif

}  // namespace
}  // namespace pobo

namespace pobo {
namespace {

// A worker that cannot run (or dies on every replay) refuses the game rather than hang the
// claim; a full queue is answered busy at once.
TEST(ReplayVerifierPool, AWorkerThatCannotRunOrAFullQueueRefusesAtOnce) {
  cloud::ReplayVerifier broken({"/bin/false"}, 1);
  EXPECT_EQ(broken.verify("PBRPjunk").error, "the replay could not be played");
  cloud::ReplayVerifier none({"/bin/false"}, 1, 0);
  EXPECT_EQ(none.verify("PBRPjunk").error, "the verifier is busy; try again");
}

}  // namespace
}  // namespace pobo
