// Whole games on the real scene, steered by the autopilot until the game is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "app/Autoplay.h"
#include "game/BladeScript.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game_support.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Text.h"

namespace pobo {
namespace {

using testing::stageComponents;

// On these stages the pilot plays past the pace cap (240 points), through every pace step and
// several blades, and the game still ends within a few minutes of game time.
constexpr uint64_t kLongSeeds[] = {2, 14};
// Shorter games (a minute or two), for the checks that do not need the whole ramp.
constexpr uint64_t kBladeSeed = 23;   // with a blade every 5 points
constexpr uint64_t kMeddledSeed = 6;  // with platforms taken away
constexpr uint64_t kRepeatSeed = 13;  // played twice
constexpr uint64_t kOtherSeed = 41;
constexpr double kMaxSeconds = 1200;

bool logged(const std::vector<std::string>& lines, const std::string& prefix) {
  for (auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::set<int> bladeIds(const Scene& scene) {
  std::set<int> out;
  for (auto* b : stageComponents<BladeScript>(scene)) out.insert(b->instanceId());
  return out;
}

PlayerPhysics* playerOf(const Scene& scene) {
  auto bodies = stageComponents<PlayerPhysics>(scene);
  return bodies.empty() ? nullptr : bodies.front();
}

// Scores at which something happened, a repeat on the same score (a tick while the last life
// goes) counted once.
std::vector<int> distinct(std::vector<int> v) {
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// What one game showed, frame by frame.
struct Record {
  AutoplayStats stats;
  uint64_t logDigest = 14695981039346656037ull;
  int runningTicks = 0;
  int scoringTicks = 0;
  int backups = 0;
  int deaths = 0;
  int respawns = 0;
  int livesTaken = 0;
  std::vector<int> paceScores;
  std::vector<int> bladeScores;
  int bladeInterval = 0, bladeStart = 0;
  float defPlatformSpeed = 0;
  int difficulty = 0;  // at the end
  float platformSpeed = 0;
};

// Plays one game and checks every frame; failures are reported as they happen.
Record playAndCheck(uint64_t seed, int bladeInterval = 0,
                    const std::function<void(uint64_t frame)>& meddle = {}) {
  testing::GameWorld g(seed);
  EXPECT_TRUE(g.started) << "the menus did not lead into a game";
  Record rec;
  LogCapture log;
  Autoplay pilot(*g.world, seed);
  Scene& scene = g.world->scene();
  const int H = g.world->engine().height();
  pilot.frame();  // scene start
  GameCode* game = GameCode::game;
  if (!game) {
    ADD_FAILURE() << "no GameCode after the first frame";
    return rec;
  }
  if (bladeInterval > 0) {  // a short blade schedule, so that a short game sees several
    GameCode::bladeInterval = bladeInterval;
    GameCode::bladeStart = bladeInterval * 4;
  }
  rec.bladeInterval = GameCode::bladeInterval;
  rec.bladeStart = GameCode::bladeStart;
  rec.defPlatformSpeed = GameCode::defPlatformSpeed;
  int awaitingRespawnFrom = 0;  // id of a dead body with lives left
  log.clear();
  const uint64_t maxFrames = static_cast<uint64_t>(kMaxSeconds * 60);
  while (!pilot.gameOver() && pilot.stats().frames < maxFrames) {
    const float lastTick = game->lastUpdate;
    const int score0 = GameCode::score, life0 = GameCode::life, difficulty0 = GameCode::difficulty;
    const bool running0 = GameCode::running;
    PlayerPhysics* body0 = playerOf(scene);
    const bool dying0 = body0 && body0->isDying;
    const int body0Id = body0 ? body0->instanceId() : 0;
    const ObjRef last0 = PlatformPhysics::lastPlatform;
    const bool hadLast = static_cast<bool>(last0);
    const float last0y = hadLast ? last0->transform().position().y : 0;
    const std::set<int> blades0 = bladeIds(scene);
    if (meddle) meddle(pilot.stats().frames);

    pilot.frame();

    const std::vector<std::string> lines = log.texts();  // this frame's lines only
    log.clear();
    for (auto& l : lines) rec.logDigest = digestMix(rec.logDigest, l.data(), l.size());
    const bool tick = game->lastUpdate != lastTick;
    const uint64_t f = pilot.stats().frames;

    // Score: one point on each running tick with lives left, nothing between ticks.
    const bool scores = tick && GameCode::running && GameCode::life > 0;
    EXPECT_EQ(GameCode::score - score0, scores ? 1 : 0) << "frame " << f;
    if (tick && GameCode::running) {
      ++rec.runningTicks;
      if (scores) ++rec.scoringTicks;
      bool platform = false;
      for (auto* p : stageComponents<PlatformPhysics>(scene))
        if (!p->isSpike) platform = true;
      EXPECT_TRUE(platform) << "no platform on the running tick of frame " << f;
      // A stalled chain gets a backup; a healthy one does not.
      const bool backup = logged(lines, "Calling Super Backup");
      const float margin = PlatformPhysics::speed / 20.0f;
      if (!hadLast || last0y >= H / 3 + margin) {
        EXPECT_TRUE(backup) << "frame " << f;
      }
      if (hadLast && last0y < H / 3 - margin) {
        EXPECT_FALSE(backup) << "frame " << f;
      }
      if (backup) ++rec.backups;
    }
    // Pace: on the ticks whose score is a multiple of 20, twelve steps at most.
    const bool paced = logged(lines, "Difficulty:");
    if (paced) rec.paceScores.push_back(GameCode::score);
    const bool paceDue =
        tick && running0 && GameCode::running && GameCode::score % 20 == 0 && difficulty0 <= 11;
    EXPECT_EQ(paced, paceDue) << "frame " << f << " score " << GameCode::score;
    EXPECT_EQ(GameCode::difficulty, difficulty0 + (paced ? 1 : 0));
    // Blades: created by the tick at bladeStart and every bladeInterval after.
    int newBlades = 0;
    for (int id : bladeIds(scene))
      if (!blades0.count(id)) ++newBlades;
    const bool bladeDue = tick && GameCode::running && GameCode::score >= rec.bladeStart &&
                          GameCode::score % rec.bladeInterval == 0;
    EXPECT_EQ(newBlades, bladeDue ? 1 : 0) << "frame " << f << " score " << GameCode::score;
    if (newBlades) rec.bladeScores.push_back(GameCode::score);
    // A life pickup taken is one life more.
    const bool lifeTaken = logged(lines, "Touched Life");
    if (lifeTaken) {
      ++rec.livesTaken;
      EXPECT_EQ(GameCode::life, life0 + 1) << "frame " << f;
      EXPECT_LE(GameCode::life, 3);
    }
    // Deaths: one life each, then a fresh invincible body while lives are left.
    PlayerPhysics* body = playerOf(scene);
    if (body && body->isDying && !(dying0 && body->instanceId() == body0Id)) {
      ++rec.deaths;
      EXPECT_EQ(GameCode::life, life0 - 1) << "frame " << f;
      if (GameCode::life > 0) awaitingRespawnFrom = body->instanceId();
    }
    if (awaitingRespawnFrom && body && body->instanceId() != awaitingRespawnFrom) {
      ++rec.respawns;
      awaitingRespawnFrom = 0;
      EXPECT_FALSE(body->isDying);
      EXPECT_EQ(body->gameObject().layer, 9);
      EXPECT_EQ(PlayerPhysics::invincible, tick ? 2 : 3) << "frame " << f;
    }
  }
  rec.stats = pilot.stats();
  rec.difficulty = GameCode::difficulty;
  rec.platformSpeed = PlatformPhysics::speed;
  EXPECT_TRUE(pilot.gameOver()) << "the game did not end within " << kMaxSeconds << " s";
  EXPECT_EQ(rec.deaths, 3 + rec.livesTaken) << "three lives and one for each pickup taken";
  EXPECT_EQ(rec.respawns, rec.deaths - 1);
  EXPECT_EQ(awaitingRespawnFrom, 0);
  EXPECT_EQ(GameCode::life, 0);
  EXPECT_EQ(g.prefs->getInt("gamesPlayed"), 1);
  EXPECT_EQ(g.prefs->getInt("highscore"), GameCode::score);
  EXPECT_EQ(game->highscoreText->text, std::to_string(GameCode::score));
  EXPECT_EQ(game->scoreText->text, std::to_string(GameCode::score));
  return rec;
}

class WholeGame : public ::testing::TestWithParam<uint64_t> {};

TEST_P(WholeGame, KeepsTheRulesPastThePaceCap) {
  Record r = playAndCheck(GetParam());
  std::printf("%s blade_start=%d blade_interval=%d lives_taken=%d\n", summaryLine(r.stats).c_str(),
              r.bladeStart, r.bladeInterval, r.livesTaken);
  EXPECT_EQ(r.stats.score, r.scoringTicks);
  ASSERT_GT(r.stats.score, 240) << "the pilot should pass the pace cap on this stage";
  // All twelve pace steps, at 20, 40 ... 240, and none after.
  std::vector<int> steps;
  for (int s = 20; s <= 240; s += 20) steps.push_back(s);
  EXPECT_EQ(distinct(r.paceScores), steps);
  EXPECT_EQ(r.difficulty, 12);
  float capped = r.defPlatformSpeed;
  for (int i = 0; i < 12; ++i) capped *= 1.05f;
  EXPECT_FLOAT_EQ(r.platformSpeed, capped);
  // The natural blade schedule: the first at bladeStart (4 intervals), then every interval.
  EXPECT_EQ(r.bladeStart, 4 * r.bladeInterval);
  EXPECT_GE(r.bladeInterval, 25);
  EXPECT_LE(r.bladeInterval, 39);
  std::vector<int> blades;
  for (int s = r.bladeStart; s <= r.stats.score; s += r.bladeInterval) blades.push_back(s);
  EXPECT_GE(blades.size(), 3u);
  EXPECT_EQ(distinct(r.bladeScores), blades);
}

INSTANTIATE_TEST_SUITE_P(GameRuns, WholeGame, ::testing::ValuesIn(kLongSeeds));

TEST(GameRuns, BladesFollowTheirSchedule) {
  Record r = playAndCheck(kBladeSeed, 5);
  std::printf("%s\n", summaryLine(r.stats).c_str());
  ASSERT_GE(r.stats.score, 30) << "too short a game to see the blade schedule";
  std::vector<int> expected;
  for (int s = 20; s <= r.stats.score; s += 5) expected.push_back(s);
  EXPECT_EQ(distinct(r.bladeScores), expected);
}

TEST(GameRuns, BackupPlatformsAppearWhenTheChainStalls) {
  // Take the newest platform away now and then, as a broken one would go.
  int taken = 0;
  Record r = playAndCheck(kMeddledSeed, 0, [&](uint64_t frame) {
    if (frame % 400 != 399 || !GameCode::running || !PlatformPhysics::lastPlatform) return;
    GameObject* last = PlatformPhysics::lastPlatform.get();
    last->scene()->destroy(last);
    ++taken;
  });
  ASSERT_GT(taken, 0);
  // Each running tick after a take was checked above; a chain spawn may also have refilled it.
  EXPECT_GT(r.backups, 0);
}

TEST(GameRuns, SameSeedSameGame) {
  Record a = playAndCheck(kRepeatSeed);
  Record b = playAndCheck(kRepeatSeed);
  std::printf("%s\n", summaryLine(a.stats).c_str());
  EXPECT_EQ(a.stats.spawnDigest, b.stats.spawnDigest);
  EXPECT_EQ(a.logDigest, b.logDigest);
  EXPECT_EQ(a.stats.score, b.stats.score);
  EXPECT_EQ(a.stats.frames, b.stats.frames);
  Record c = playAndCheck(kOtherSeed);
  EXPECT_NE(a.stats.spawnDigest, c.stats.spawnDigest) << "another seed, another stage";
}

}  // namespace
}  // namespace pobo
