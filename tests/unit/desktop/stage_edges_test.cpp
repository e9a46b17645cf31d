// The game screen as drawn, on every window shape: the strips and the lives and score draw
// above everything on the stage, and the strips close both edges of the screen.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/SceneGeometry.h"
#include "game/game_support.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"

namespace pobo {
namespace {

struct Shape {
  int w, h;
};

class StageEdges : public ::testing::TestWithParam<Shape> {};

bool drawsSomething(const GameObject& o) {
  return o.getComponent<RawImage>() || o.getComponent<Panel>();
}

// Every shown object of the subtree under `root` that paints, in drawing order.
void painted(GameObject& root, std::vector<Box>& out) {
  walkShown({root.shared_from_this()}, false, [&](GameObject& o, const std::optional<ClipRect>&) {
    if (drawsSomething(o)) out.push_back(boxOf(o));
  });
}

// Columns of the row at height y that no box of `boxes` covers by a whole pixel: boxes that
// only meet leave a seam of background once drawn. An edge on or past the screen's border
// counts as reaching beyond it.
int gaps(const std::vector<Box>& boxes, float y, int W, int H) {
  int open = 0;
  for (int x = 0; x < W; ++x) {
    const float px = static_cast<float>(x) + 0.5f;
    bool covered = false;
    for (const Box& b : boxes) {
      float left = b.centre.x - b.size.x / 2, right = b.centre.x + b.size.x / 2;
      float bottom = b.centre.y - b.size.y / 2, top = b.centre.y + b.size.y / 2;
      if (left <= 0) left = -1;
      if (right >= static_cast<float>(W)) right = static_cast<float>(W) + 1;
      if (bottom <= 0) bottom = -1;
      if (top >= static_cast<float>(H)) top = static_cast<float>(H) + 1;
      covered =
          covered || (px >= left + 1 && px <= right - 1 && y >= bottom + 0.5f && y <= top - 0.5f);
    }
    if (!covered) ++open;
  }
  return open;
}

TEST_P(StageEdges, StripsAndLivesDrawAboveTheStageAndCloseTheEdges) {
  const int W = GetParam().w, H = GetParam().h;
  testing::GameWorld g(5, W, H);
  ASSERT_TRUE(g.started);
  HeadlessWorld& world = *g.world;
  Scene& scene = world.scene();
  // A few seconds of play, so the stage holds platforms, spikes and the player.
  world.touchDown(static_cast<float>(W / 2), static_cast<float>(H) / 2);
  world.step(1);
  world.touchUp();
  world.step(240);

  GameObject* stage = scene.findWithTag("Panel");
  ASSERT_NE(stage, nullptr);
  const std::set<std::string> front = {"spike", "spike2", "bottomSpike", "life", "scoreText"};
  int order = 0, lastStage = -1, firstFront = -1, stageObjects = 0;
  std::function<bool(const GameObject&)> onStage = [&](const GameObject& o) {
    if (&o == stage || o.tag == "Platform" || o.tag == "Player") return true;
    return o.parent() && onStage(*o.parent());
  };
  std::function<bool(const GameObject&)> inFront = [&](const GameObject& o) {
    if (front.count(o.name)) return true;
    return o.parent() && inFront(*o.parent());
  };
  walkShown(scene.roots(), false, [&](GameObject& o, const std::optional<ClipRect>&) {
    ++order;
    if (onStage(o)) {
      lastStage = order;
      ++stageObjects;
    }
    if (inFront(o) && firstFront < 0) firstFront = order;
  });
  EXPECT_GT(stageObjects, 3);
  ASSERT_GT(firstFront, 0);
  EXPECT_LT(lastStage, firstFront) << "a stage object draws over the strips or the lives";

  // The opening slide stops each strip up to one step short of its rest: the strips must
  // still close the top and bottom rows of the screen, across the whole width.
  std::vector<Box> top, bottom;
  for (const char* n : {"spike", "spike2"}) {
    GameObject* o = scene.find(n);
    ASSERT_NE(o, nullptr) << n;
    painted(*o, top);
  }
  GameObject* low = scene.find("bottomSpike");
  ASSERT_NE(low, nullptr);
  painted(*low, bottom);
  // The outermost row and one inside the strips' solid band.
  const float band = static_cast<float>(H) * 0.006f;
  for (float y : {static_cast<float>(H) - 0.5f, static_cast<float>(H) - band})
    EXPECT_EQ(gaps(top, y, W, H), 0)
        << "light in or above the top strip, " << H - y << " from the top";
  for (float y : {0.5f, band})
    EXPECT_EQ(gaps(bottom, y, W, H), 0)
        << "light in or below the bottom strip, " << y << " from the bottom";
}

INSTANTIATE_TEST_SUITE_P(Shapes, StageEdges,
                         ::testing::Values(Shape{320, 480}, Shape{540, 960}, Shape{600, 800},
                                           Shape{720, 720}, Shape{768, 1024}, Shape{1080, 2340},
                                           Shape{2160, 3840}),
                         [](const ::testing::TestParamInfo<Shape>& param) {
                           return std::to_string(param.param.w) + "x" +
                                  std::to_string(param.param.h);
                         });

}  // namespace
}  // namespace pobo
