// Edge cases of the run loop, the stage spawner and the player body, on the real scene.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "game/HealthCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "game/game_support.h"
#include "platform/log/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/scene/Scene.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// A loaded, started game screen, not yet running.
class GameTest : public ::testing::Test {
 protected:
  explicit GameTest(int w = 720, int h = 1280) : g_(3, w, h) {
    // ASSERT cannot be used in a constructor, so a failure here is recorded and the test body
    // still runs.
    EXPECT_TRUE(g_.started) << "the menus did not lead into a game";
    world().step(1);
    game_ = GameCode::game;
  }
  HeadlessWorld& world() { return *g_.world; }
  Scene& scene() { return world().scene(); }
  PlayerPhysics& player() { return *game_->playerBody(); }
  // Builds a collision by hand, so a test can report a touch without moving bodies together. The
  // other object really exists in the scene, which keeps the reference and the instance id valid;
  // the last field stays empty.
  Collision2D touching(const std::string& tag) {
    GameObject& other = scene().create("probe");
    other.tag = tag;
    return Collision2D{ObjRef(&other), tag, other.instanceId(), {}};
  }
  // One frame that holds a tick of the run loop (a little over a second: engine time is a
  // float, and 1.0 s steps can fall a hair short of the tick's 1.0 s).
  void tickFrame() { world().step(1, 1.01); }
  // The pointers are borrowed from the panel and hold only as long as its children do.
  std::vector<GameObject*> stageObjects() {
    auto* panel = scene().findWithTag("Panel");
    std::vector<GameObject*> out;
    for (auto& c : panel->children()) out.push_back(c.get());
    return out;
  }

  testing::GameWorld g_;
  GameCode* game_ = nullptr;
};

// Seconds missed in a long frame are not made up: 3.5 s lower the counters by one, 3 to 2 and 10
// to 9, and raise the score from 0 to 1.
TEST_F(GameTest, ALongFrameMakesOneTick) {
  GameCode::running = true;
  PlayerPhysics::invincible = 3;
  UI::matchTimer = 10;
  GameCode::score = 0;
  world().step(1, 3.5);
  EXPECT_EQ(GameCode::score, 1);
  EXPECT_EQ(PlayerPhysics::invincible, 2);
  EXPECT_EQ(UI::matchTimer, 9);
}

TEST_F(GameTest, NoTwoSpikesInARow) {
  // With no last platform, none can lie too low and stop the spawning, as the Overdo test shows
  // one doing.
  PlatformPhysics::lastPlatform = {};
  bool lastWasSpike = false;
  int spikes = 0;
  for (int i = 0; i < 300; ++i) {
    // No frame runs inside the loop, so no spike leaves the stage in between and a higher count
    // means that this decision made one.
    const size_t before = scene().findComponents<SpikePhysics>().size();
    game_->spawnPlatforms();
    const bool spike = scene().findComponents<SpikePhysics>().size() > before;
    EXPECT_FALSE(spike && lastWasSpike) << "decision " << i;
    lastWasSpike = spike;
    spikes += spike;
  }
  // Without a spike the loop would pass and prove nothing. With no two in a row at most 150 of 300
  // are possible, so over 30 is a modest demand.
  EXPECT_GT(spikes, 30);
}

TEST_F(GameTest, OverdoCreatesNothingButStillResetsTheSpikeCounter) {
  // A last platform at height 10, close to the bottom, is what makes the spawner hold back.
  GameObject* low =
      scene().instantiate(*game_->platform, {300, 10, 0}, scene().findWithTag("Panel"));
  PlatformPhysics::lastPlatform = low->ref();
  LogCapture log;
  bool reset = false;
  for (int i = 0; i < 200 && !reset; ++i) {
    const size_t before = stageObjects().size();
    // Set to 5 again in each round, so a 0 afterwards can only come from this decision. Which kind
    // of object is chosen is left to chance, hence up to 200 tries.
    GameCode::spikeInterval = 5;
    game_->spawnPlatforms();
    EXPECT_EQ(stageObjects().size(), before);
    reset = GameCode::spikeInterval == 0;
  }
  EXPECT_TRUE(reset);
  EXPECT_GT(log.count("Overdo"), 0);
}

TEST_F(GameTest, ALifePickupAtThreeLivesStays) {
  GameObject* pickup =
      scene().instantiate(*game_->health, {300, 300, 0}, scene().findWithTag("Panel"));
  world().step(1);
  auto* h = pickup->getComponent<HealthCode>();
  GameCode::running = true;
  // The same pickup is touched twice: at 3 lives the touch must leave it unspent, so that at 2 it
  // can still raise life to 3 and go.
  GameCode::life = 3;
  h->onCollisionEnter2D(touching("Player"));
  EXPECT_EQ(GameCode::life, 3);
  EXPECT_FALSE(pickup->destroyPending());
  GameCode::life = 2;
  h->onCollisionEnter2D(touching("Player"));
  EXPECT_EQ(GameCode::life, 3);
  EXPECT_TRUE(pickup->destroyPending());
  EXPECT_EQ(Multiplayer::ui->life->texture, "full_life");
}

TEST_F(GameTest, ReviveCountdownEndsTheGameOnce) {
  LogCapture log;
  game_->extraLife();
  EXPECT_EQ(Multiplayer::ui->counterText->text, "5");
  EXPECT_TRUE(Multiplayer::ui->extraLifePanel->activeSelf());
  std::vector<std::string> shown;
  for (int i = 0; i < 8; ++i) {
    tickFrame();
    shown.push_back(Multiplayer::ui->counterText->text);
  }
  // Eight ticks from 5 end at -3: the counter runs on after the game is over. A test for zero or
  // less would therefore end the game again at every later tick, which the single log line rules
  // out.
  EXPECT_EQ(shown, (std::vector<std::string>{"4", "3", "2", "1", "0", "-1", "-2", "-3"}));
  EXPECT_EQ(log.count("Games Played Updated: 1"), 1);
  EXPECT_FALSE(log.anyContains("Games Played Updated: 2"));
  EXPECT_TRUE(game_->gameOverPanel->activeSelf());
  EXPECT_FALSE(Multiplayer::ui->extraLifePanel->activeSelf());
}

TEST_F(GameTest, AHazardTouchedWhileInvincibleKillsWhenTheCounterReachesZero) {
  GameCode::running = true;
  PlayerPhysics::invincible = 1;
  const Collision2D spike = touching("Enemy");
  player().contact(&spike);
  EXPECT_FALSE(player().isDying);
  EXPECT_EQ(GameCode::life, 3);
  // The touch is not reported again. The body has to remember it and act on it once invincible has
  // gone from 1 to 0.
  tickFrame();  // the tick lowers the counter to 0 after the body's frame
  world().step(1);
  EXPECT_TRUE(player().isDying);
  EXPECT_EQ(GameCode::life, 2);
}

TEST_F(GameTest, SeveralHazardsAtOnceCostOneLife) {
  GameCode::running = true;
  PlayerPhysics::invincible = 0;
  // The first touch starts the death and the other two must find it under way, so life goes from 3
  // to 2 and not to 0. Layer 8 belongs to a dying body, layer 9 to one in play.
  for (int i = 0; i < 3; ++i) player().onCollisionEnter2D(touching("Enemy"));
  EXPECT_EQ(GameCode::life, 2);
  EXPECT_TRUE(player().isDying);
  EXPECT_EQ(player().gameObject().layer, 8);
}

TEST_F(GameTest, AHazardMetWhileInvincibleIsNotForgottenForAWall) {
  // Resting on the bottom spikes while invincible, then touching a wall: when the counter
  // runs out the body dies of the spikes all the same.
  GameCode::running = true;
  PlayerPhysics::invincible = 1;
  const Collision2D spikes = touching("Enemy");
  const Collision2D wall = touching("Finish");
  player().contact(&spikes);
  // The wall comes second on purpose: if only the latest contact were kept, it would push out the
  // spikes.
  player().contact(&wall);
  tickFrame();
  world().step(1);
  EXPECT_TRUE(player().isDying);
  EXPECT_EQ(GameCode::life, 2);
}

// Whatever state the game was left in, a revive gives exactly one life and a body that plays.
struct ReviveCase {
  // Also the source of the test's name, so each case needs its own wording.
  const char* what;
  std::function<void(GameCode&, PlayerPhysics&)> before;
};

class ReviveFromAnyState : public GameTest, public ::testing::WithParamInterface<ReviveCase> {};

TEST_P(ReviveFromAnyState, LeavesExactlyOneLifeAndAPlayableBody) {
  GameCode::running = true;
  GetParam().before(*game_, player());
  game_->revive();
  world().step(1);
  // Fetched after the revive, since the body handed to the case may have been replaced.
  PlayerPhysics* body = game_->playerBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(GameCode::life, 1);
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(body->isDying);
  EXPECT_FALSE(body->isGameOver);
  EXPECT_EQ(body->gameObject().layer, 9);
  EXPECT_FALSE(Multiplayer::ui->extraLifePanel->activeSelf());
  EXPECT_FALSE(game_->gameOverPanel->activeSelf());
  // The picture is picked by the number of lives, here index 1.
  EXPECT_EQ(Multiplayer::ui->life->texture, Multiplayer::ui->lifeImages[1]);
  // The score goes on counting.
  const int score = GameCode::score;
  tickFrame();
  EXPECT_EQ(GameCode::score, score + 1);
}

// The last life lost on a body, with the death played out.
void loseLastLife(PlayerPhysics& p) {
  GameCode::life = 1;
  PlayerPhysics::invincible = 0;
  p.die();
  p.lastUpdate -= 2;
  p.finalizeDeath();
}

INSTANTIATE_TEST_SUITE_P(States, ReviveFromAnyState,
                         ::testing::Values(ReviveCase{"the offer open",
                                                      [](GameCode& g, PlayerPhysics& p) {
                                                        loseLastLife(p);
                                                        g.extraLife();
                                                      }},
                                           ReviveCase{"lives fell below zero",
                                                      [](GameCode& g, PlayerPhysics& p) {
                                                        loseLastLife(p);
                                                        g.extraLife();
                                                        // Tells setting from adding: one life added to -1
                                                        // would give 0, while the test expects exactly 1.
                                                        GameCode::life = -1;
                                                      }},
                                           ReviveCase{"after the game over",
                                                      [](GameCode&, PlayerPhysics& p) {
                                                        loseLastLife(p);
                                                      }},
                                           ReviveCase{"the last death still under way",
                                                      [](GameCode&, PlayerPhysics& p) {
                                                        GameCode::life = 1;
                                                        PlayerPhysics::invincible = 0;
                                                        // Stops short of finalizeDeath, so the revive meets
                                                        // a body that is still dying.
                                                        p.die();
                                                      }}),
                         [](const ::testing::TestParamInfo<ReviveCase>& param) {
                           std::string n;
                           // Test names may hold only letters, digits and underscores, so "the
                           // offer open" becomes the_offer_open.
                           for (const char* c = param.param.what; *c; ++c)
                             n += std::isalnum(*c) ? *c : '_';
                           return n;
                         });

TEST_F(GameTest, AReviveWhileStillPlayingChangesNothing) {
  GameCode::running = true;
  GameCode::life = 2;
  PlayerPhysics* before = &player();
  game_->revive();
  world().step(1);
  // Life stays at 2 and the body is the same object, so the call did nothing at all rather than
  // rebuild the game with one life.
  EXPECT_EQ(GameCode::life, 2);
  EXPECT_EQ(game_->playerBody(), before);
}

// Respawn placement on screens of several sizes.
struct ScreenSize {
  int w, h;
};
class RespawnTest : public GameTest, public ::testing::WithParamInterface<ScreenSize> {
 protected:
  // GetParam is static, so it can be used here although the parameter base is built after
  // GameTest.
  RespawnTest() : GameTest(GetParam().w, GetParam().h) {}
  PlayerPhysics* respawned() {
    PlayerPhysics& old = player();
    old.respawn();
    for (auto* p : scene().findComponents<PlayerPhysics>())
      if (p != &old) return p;
    return nullptr;
  }
};

TEST_P(RespawnTest, WithoutASafePlatformTheBodyAppearsHighInTheMiddle) {
  const int W = GetParam().w, H = GetParam().h;
  // On 720 by 1280 this is (360, 1000), on 540 by 960 it is (270, 750).
  const Vec3 expected{static_cast<float>(W / 2), static_cast<float>(H / 1.28), 0};
  PlatformPhysics::respawnPlatform = {};
  PlayerPhysics* fresh = respawned();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->transform().position(), expected);
  EXPECT_EQ(PlayerPhysics::invincible, 3);
  // A safe platform too high up does not count either.
  GameObject* high =
      scene().instantiate(*game_->platform, {100, H * 0.9f, 0}, scene().findWithTag("Panel"));
  PlatformPhysics::respawnPlatform = high->ref();
  // Lets the replaced body leave, so that player() finds the current one for the second respawn.
  world().step(1);
  fresh = respawned();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->transform().position(), expected);
}

TEST_P(RespawnTest, OnASafePlatformTheBodyAppearsOnIt) {
  const int H = GetParam().h;
  GameObject* safe =
      scene().instantiate(*game_->platform, {150, H * 0.5f, 0}, scene().findWithTag("Panel"));
  PlatformPhysics::respawnPlatform = safe->ref();
  // Read before the respawn. The body's centre belongs one y scale above the platform's, so on a
  // height of 1280 it is expected at 640 plus this value.
  const float scaleY = player().transform().localScale().y;
  PlayerPhysics* fresh = respawned();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->transform().position(), (Vec3{150, H * 0.5f + scaleY, 0}));
  // The new body starts without remembered contacts; one carried over could kill it as soon as
  // invincible runs out.
  EXPECT_TRUE(fresh->instances.empty());
  EXPECT_FALSE(fresh->col.has_value());
}

INSTANTIATE_TEST_SUITE_P(Screens, RespawnTest,
                         ::testing::Values(ScreenSize{720, 1280}, ScreenSize{1080, 2340},
                                           ScreenSize{540, 960}));

}  // namespace
}  // namespace pobo
