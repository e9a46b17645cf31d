// New games on every window shape: a game played out by holding one side, the stage after its
// game over, a new game from the menu and one from the restart control, and the blades.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game_support.h"
#include "platform/physics/Physics2D.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/PictureAnimation.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {
namespace {

using testing::stageComponents;

// How far into the screen a blade's saw reaches, as a share of the width: its reach on the
// 720x1280 design (about 94.6 pixels from either edge).
constexpr float kBladeReach = 0.1314f;

struct Case {
  int w, h;
  uint64_t seed;
};

std::string name(const ::testing::TestParamInfo<Case>& info) {
  return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) + "_seed" +
         std::to_string(info.param.seed);
}

class NewGame : public ::testing::TestWithParam<Case> {
 protected:
  NewGame() : g_(GetParam().seed, GetParam().w, GetParam().h) {}

  HeadlessWorld& world() { return *g_.world; }
  Scene& scene() { return world().scene(); }
  float W() { return static_cast<float>(GetParam().w); }
  float H() { return static_cast<float>(GetParam().h); }
  PlayerPhysics* body() {
    auto bodies = stageComponents<PlayerPhysics>(scene());
    return bodies.empty() ? nullptr : bodies.front();
  }
  bool over() { return GameCode::game && GameCode::game->gameOverPanel->activeInHierarchy(); }
  bool tutorial() {
    UI* ui = Multiplayer::ui;
    return ui && ui->tutorialPanel->activeSelf() && !ui->startingGame;
  }

  // One frame, then what must hold on every frame of every game.
  void frame() {
    world().step(1);
    ++frames_;
    ASSERT_GE(GameCode::life, 0) << "frame " << frames_;
    for (PlayerPhysics* b : stageComponents<PlayerPhysics>(scene())) {
      const Vec3 p = b->transform().position();
      const bool outside = p.x < 0 || p.x > W() || p.y < 0 || p.y > H();
      ASSERT_FALSE(outside && !b->isDying && !b->isGameOver)
          << "a live body at (" << p.x << ", " << p.y << ") outside the screen, frame " << frames_;
    }
  }
  void frames(int n) {
    for (int i = 0; i < n && !::testing::Test::HasFatalFailure(); ++i) frame();
  }
  // The side this seed's player leans to: one side held all game long.
  void holdSide() {
    const float x = GetParam().seed % 2 ? W() * 0.1f : W() * 0.9f;
    world().touchMove(x, H() * 0.5f);
  }
  void tap() {
    world().touchDown(std::floor(W() / 2), H() / 2);
    frame();
    world().touchUp();
  }
  // Holds the side until the game is over; a closed stage ends every such game.
  void playOut(double maxSeconds) {
    holdSide();
    const int limit = static_cast<int>(maxSeconds * 60);
    for (int i = 0; i < limit && !over() && !::testing::Test::HasFatalFailure(); ++i) frame();
    world().touchUp();
    frame();
    ASSERT_TRUE(over()) << "holding one side for " << maxSeconds
                        << " s never ended the game: the player left the world";
  }
  // The first seconds of a new game, holding the side: no life may go.
  void firstSeconds(const char* how) {
    holdSide();
    for (int i = 0; i < 120 && !::testing::Test::HasFatalFailure(); ++i) {
      frame();
      ASSERT_EQ(GameCode::life, 3) << how << ": a life lost " << i << " frames after the start";
    }
  }

  testing::GameWorld g_;
  int frames_ = 0;
};

TEST_P(NewGame, StartsFreshAndTheStageHoldsThePlayer) {
  ASSERT_TRUE(g_.started);
  UI* ui = Multiplayer::ui;
  GameCode* game = GameCode::game;
  ASSERT_TRUE(ui && game);

  // The first game, played out by holding one side.
  tap();
  playOut(150);
  if (HasFatalFailure()) return;

  // After the game over nothing on the stage moves a life or a balance, and the finished body
  // stays where it went out.
  PlayerPhysics* out = body();
  ASSERT_NE(out, nullptr);
  const Vec3 outAt = out->transform().position();
  const int gems = GameCode::gems;
  const float cash = FBHolder::myCash;
  const int poofs = out->icon ? out->icon->playCount() : 0;
  holdSide();
  frames(180);
  world().touchUp();
  if (HasFatalFailure()) return;
  EXPECT_EQ(GameCode::life, 0);
  EXPECT_EQ(GameCode::gems, gems);
  EXPECT_EQ(FBHolder::myCash, cash);
  ASSERT_EQ(body(), out);
  EXPECT_FALSE(out->isDying) << "the finished body died again";
  if (out->icon) {
    EXPECT_EQ(out->icon->playCount(), poofs) << "the poof played again";
  }
  EXPECT_NEAR(out->transform().position().x, outAt.x, 0.5f);
  EXPECT_NEAR(out->transform().position().y, outAt.y, 0.5f);

  // Menu, then Single: a fresh body on a platform, 3 lives, the score back at 0.
  ui->menu->click();
  frame();
  ui->single->click();
  for (int i = 0; i < 600 && !tutorial() && !HasFatalFailure(); ++i) frame();
  ASSERT_TRUE(tutorial());
  EXPECT_EQ(ui->scoreText->text, "0") << "the last game's score during the tutorial";
  PlayerPhysics* fresh = body();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, out) << "the finished body went on into the new game";
  EXPECT_FALSE(fresh->isGameOver);
  EXPECT_EQ(fresh->gameObject().layer, 9);
  // The tutorial waits as long as the player likes: nothing may happen meanwhile.
  frames(120);
  if (HasFatalFailure()) return;
  fresh = body();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GameCode::life, 3);
  EXPECT_EQ(ui->scoreText->text, "0");
  EXPECT_FALSE(fresh->isDying);
  // It stands on a platform: one lies right under it.
  const Vec3 at = fresh->transform().position();
  bool onPlatform = false;
  for (PlatformPhysics* p : stageComponents<PlatformPhysics>(scene())) {
    const Vec3 q = p->transform().position();
    const float halfWidth = p->transform().size().x * p->transform().lossyScale().x / 2;
    if (!p->isSpike && std::fabs(q.x - at.x) < halfWidth && at.y > q.y && at.y - q.y < H() * 0.08f)
      onPlatform = true;
  }
  EXPECT_TRUE(onPlatform) << "the new body at (" << at.x << ", " << at.y << ") stands on nothing";

  tap();
  firstSeconds("a new game from the menu");
  if (HasFatalFailure()) return;
  playOut(150);
  if (HasFatalFailure()) return;

  // Restart: the same protection.
  game->restart->click();
  frame();
  EXPECT_EQ(ui->scoreText->text, "0");
  firstSeconds("a restarted game");
  if (HasFatalFailure()) return;

  // Both blades reach the same share of the width, on every shape (made while the game runs,
  // as the tick makes them).
  ASSERT_TRUE(GameCode::running);
  bool seen[2] = {false, false};
  for (int i = 0; i < 40 && !(seen[0] && seen[1]); ++i) {
    ObjRef blade = scene().instantiate(*game->blades, {0, 0, 0}, game->stagePanel())->ref();
    world().step(1);  // its start places it
    ASSERT_TRUE(blade);
    const auto* saw = blade->getComponent<CircleCollider2D>();
    ASSERT_NE(saw, nullptr);
    const float s = blade->transform().lossyScale().x;
    const float centre = blade->transform().position().x + saw->offset.x * s;
    const float radius = saw->radius * s;
    const bool right = centre > W() / 2;
    const float reach = right ? (W() - (centre - radius)) / W() : (centre + radius) / W();
    EXPECT_NEAR(reach, kBladeReach, 0.002f) << (right ? "right" : "left") << " blade";
    seen[right] = true;
    scene().destroy(blade.get());
  }
  EXPECT_TRUE(seen[0] && seen[1]) << "a blade on each side";
}

constexpr int kShapes[][2] = {{320, 480}, {540, 960},  {600, 800},
                              {720, 720}, {768, 1024}, {1080, 2340}};
constexpr uint64_t kSeeds[] = {6, 9};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (auto& s : kShapes)
    for (uint64_t seed : kSeeds) out.push_back({s[0], s[1], seed});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Shapes, NewGame, ::testing::ValuesIn(cases()), name);

}  // namespace
}  // namespace pobo
