// The autopilot in the real window: its finger goes in as the mouse, so the game sees it as
// it sees a player; and both playfields (the headless world and the window) give the engine
// the same touches for the same finger.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/DesktopRunner.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "headless/HeadlessWorld.h"
#include "platform/Engine.h"
#include "platform/scene/GameObject.h"
#include "window_support.h"

namespace pobo {
namespace {

class AutoplayWindow : public test::WindowTest {
 protected:
  // pobo --autoplay, offline.
  void startPilot(uint64_t seed, double seconds) {
    useMemoryPrefs();
    AppOptions o = windowOptions();
    o.autoplay = true;
    o.seed = seed;
    o.seconds = seconds;
    startWindow(o);
  }
};

// Twenty seconds of game time: the pilot holds the left and the right half of the screen, the
// body goes both ways, the score counts, and the pilot's touches are the window's mouse.
TEST_F(AutoplayWindow, ThePilotSteersTheBodyBothWaysThroughTheWindowsMouse) {
  startPilot(3, 600);
  ASSERT_TRUE(runner_->autoplaying());
  ASSERT_TRUE(GameCode::game);
  const float half = static_cast<float>(runner_->engine().width()) / 2;
  int heldLeft = 0, heldRight = 0, wentLeft = 0, wentRight = 0;
  const PlayerPhysics* last = nullptr;
  float lastX = 0;
  for (int i = 0; i < 60 * 20 && runner_->autoplaying(); ++i) {
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    const auto& touches = runner_->engine().input().touches;
    ASSERT_LE(touches.size(), 1u);
    const bool holding = !touches.empty() && (touches[0].phase == TouchPhase::Stationary ||
                                              touches[0].phase == TouchPhase::Moved);
    const PlayerPhysics* body = GameCode::running ? GameCode::game->playerBody() : nullptr;
    if (holding && body && body == last && !body->isDying) {
      const float x = body->transform().position().x;
      const bool left = touches[0].position.x < half;
      (left ? heldLeft : heldRight)++;
      if (left && x < lastX - 0.5f) ++wentLeft;
      if (!left && x > lastX + 0.5f) ++wentRight;
    }
    last = body;
    lastX = body ? body->transform().position().x : 0;
  }
  EXPECT_GT(heldLeft, 30);
  EXPECT_GT(heldRight, 30);
  EXPECT_GT(wentLeft, 20) << "held left " << heldLeft;
  EXPECT_GT(wentRight, 20) << "held right " << heldRight;
  EXPECT_GT(GameCode::score, 0);
}

// When the pilot's game ends (here: its time is up), it lifts the finger and says how it went;
// the window goes on for the player.
TEST_F(AutoplayWindow, ThePilotLandsWhenItsGameEndsAndLeavesTheWindowToThePlayer) {
  startPilot(1, 3);
  frames(3 * 60);
  EXPECT_FALSE(runner_->autoplaying());
  EXPECT_TRUE(log_.anyContains("Autoplay: seed=1 score="));
  frames(2);
  EXPECT_TRUE(runner_->engine().input().touches.empty()) << "the finger is lifted";
}

// While the pilot plays, the player's own mouse over the window does not drag its finger.
TEST_F(AutoplayWindow, ThePlayersMouseDoesNotMoveThePilotsFinger) {
  startPilot(1, 600);
  const float w = static_cast<float>(runner_->engine().width());
  auto held = [&] {
    const auto& t = runner_->engine().input().touches;
    return !t.empty() && t[0].phase == TouchPhase::Stationary;
  };
  ASSERT_TRUE(frameUntil(held));
  int checked = 0;
  for (int i = 0; i < 5; ++i) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = static_cast<int>(w / 2) + i;
    e.motion.y = 100;
    SDL_PushEvent(&e);
    frames(1);
    const auto& t = runner_->engine().input().touches;
    if (t.empty()) continue;
    ++checked;
    EXPECT_GT(std::abs(t[0].position.x - w / 2), w / 4) << "the finger was dragged";
  }
  EXPECT_GT(checked, 0) << "the pilot held no finger";
}

// One finger script on both playfields: the engine sees the same touches, frame by frame.
TEST_F(AutoplayWindow, BothPlayfieldsGiveTheEngineTheSameTouches) {
  const std::string scene = dir_ + "/empty.json";
  std::ofstream(scene) << R"({"objects": []})";
  enum Op { None, Down, Move, Up };
  struct Step {
    Op op;
    Vec2 at;
    std::vector<Touch> want;  // what the engine holds after the frame
  };
  const Vec2 a{100, 200}, b{400, 300}, c{50, 800};
  const std::vector<Step> steps = {
      {Down, a, {{0, a, TouchPhase::Began}}},
      {None, {}, {{0, a, TouchPhase::Stationary}}},
      {Move, b, {{0, b, TouchPhase::Moved}}},
      {None, {}, {{0, b, TouchPhase::Stationary}}},
      {Up, {}, {{0, b, TouchPhase::Ended}}},
      {None, {}, {}},
      {Move, c, {{0, c, TouchPhase::Began}}},  // no finger down: a move puts one down
      {Move, a, {{0, a, TouchPhase::Moved}}},
      {Up, {}, {{0, a, TouchPhase::Ended}}},
      {Up, {}, {}},  // lifting no finger does nothing
  };
  HeadlessWorld world({540, 960, 1});
  world.loadSceneText(R"({"objects": []})");
  useMemoryPrefs();
  AppOptions o = windowOptions();
  o.sceneFile = scene;
  startWindow(o);
  Playfield* fields[] = {&world, runner_.get()};
  for (Playfield* field : fields) {
    SCOPED_TRACE(field == &world ? "headless" : "window");
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& s = steps[i];
      if (s.op == Down) field->touchDown(s.at.x, s.at.y);
      if (s.op == Move) field->touchMove(s.at.x, s.at.y);
      if (s.op == Up) field->touchUp();
      ASSERT_TRUE(field->advance());
      const auto& got = field->engine().input().touches;
      ASSERT_EQ(got.size(), s.want.size());
      for (size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(static_cast<int>(got[t].phase), static_cast<int>(s.want[t].phase));
        EXPECT_NEAR(got[t].position.x, s.want[t].position.x, 1);
        EXPECT_NEAR(got[t].position.y, s.want[t].position.y, 1);
      }
    }
  }
}

}  // namespace
}  // namespace pobo
