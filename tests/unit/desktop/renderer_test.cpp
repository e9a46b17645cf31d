// What the renderer puts on the screen, read back from the frame (hidden window under Xvfb).
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <SDL_image.h>
#include <gtest/gtest.h>

#include "app/DesktopRunner.h"
#include "desktop/Renderer.h"
#include "desktop_support.h"
#include "platform/Engine.h"
#include "platform/prefs/DataFolder.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RawImage.h"

namespace pobo {
namespace {

// kClear is the colour of a pixel that nothing was drawn on, so the tests below read it as
// "nothing here".
const Color kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{24, 28, 48, 255};

// Each test loads a scene with start(), takes a picture with shot() and reads single pixels with
// at(). The scene file, the pictures and the data folder share one temporary folder.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    dir = test::tempDir();
    setDataFolder(dir);
  }
  void TearDown() override { setDataFolder(""); }

  // Loads the scene text on the 720x1280 design screen (so design and screen pixels agree).
  void start(const std::string& sceneText) {
    // The unnamed stream is closed at the end of its own statement, so the whole scene is on disk
    // before the runner opens it.
    std::string file = dir + "/scene.json";
    std::ofstream(file) << sceneText;
    AppOptions o;
    o.width = 720;
    o.height = 1280;
    o.sceneFile = file;
    o.screenshotFile = "unused.png";
    runner = std::make_unique<DesktopRunner>(o);
    ASSERT_TRUE(runner->start()) << runner->error();
  }
  // Runs exactly one more frame and reads back its picture. That extra frame counts wherever a
  // test compares the renderer's frame counters. The file is written over by the next shot.
  SurfacePtr shot() {
    EXPECT_TRUE(runner->frame(1.0 / 60));
    std::string file = dir + "/frame.png";
    EXPECT_TRUE(runner->saveScreenshot(file));
    return test::loadPng(file);
  }
  // Game coordinates, y up.
  static Color at(SDL_Surface* s, int x, int y) { return test::pixelAt(s, x, 1280 - 1 - y); }

  std::string dir;
  std::unique_ptr<DesktopRunner> runner;
};

// "pos" is the centre of a rectangle. The red one covers x 50 to 150 and y 70 to 130, so (60, 80)
// is near its lower left corner and y 140 is just outside.
TEST_F(RendererTest, PanelsSitOnTheirWorldRectangleWithYUp) {
  start(R"({"objects": [
    {"name": "low", "pos": [100, 100], "size": [100, 60], "Panel": {"color": "#ff0000"}},
    {"name": "parent", "pos": [500, 900], "scale": 2, "children": [
      {"name": "child", "pos": [50, 0], "size": [20, 20], "Panel": {"color": "#0000ff"}}]}]})");
  SurfacePtr s = shot();
  ASSERT_TRUE(s);
  EXPECT_TRUE(test::near(at(s.get(), 100, 100), kRed, 2));
  EXPECT_TRUE(test::near(at(s.get(), 60, 80), kRed, 2));
  EXPECT_TRUE(test::near(at(s.get(), 100, 140), kClear, 2));  // above its top edge
  // Child: parent position + 2 x (50, 0), size 2 x 20.
  EXPECT_TRUE(test::near(at(s.get(), 600, 900), kBlue, 2));
  // The child reaches 20 pixels from (600, 900) on each side, so 618 is just inside its right edge
  // at 620 and 625 just past it.
  EXPECT_TRUE(test::near(at(s.get(), 618, 918), kBlue, 2));
  EXPECT_TRUE(test::near(at(s.get(), 625, 900), kClear, 2));
}

// After a quarter turn the bar covers x 350 to 370 and y 490 to 790. The point (490, 640) lay
// inside it before the turn and must now be empty.
TEST_F(RendererTest, RotationTurnsCounterClockwise) {
  start(R"({"objects": [
    {"name": "bar", "pos": [360, 640], "size": [300, 20], "rot": 90,
     "Panel": {"color": "#ff0000"}},
    {"name": "tilted", "pos": [360, 200], "size": [200, 10], "rot": 45,
     "Panel": {"color": "#0000ff"}}]})");
  SurfacePtr s = shot();
  ASSERT_TRUE(s);
  EXPECT_TRUE(test::near(at(s.get(), 360, 770), kRed, 2));  // now tall
  EXPECT_TRUE(test::near(at(s.get(), 490, 640), kClear, 2));
  // The tilted bar reaches 100 from its centre (360, 200). This point is 60 right and 60 up, about
  // 85 along the bar. A clockwise turn would cover the mirrored point (300, 260) instead.
  EXPECT_TRUE(test::near(at(s.get(), 420, 260), kBlue, 8));  // up and to the right
  EXPECT_TRUE(test::near(at(s.get(), 300, 260), kClear, 2));
}

TEST_F(RendererTest, InactiveSubtreesAndClippedRowsDrawNothing) {
  start(R"({"objects": [
    {"name": "off", "active": false, "pos": [360, 1000], "size": [200, 200],
     "Panel": {"color": "#ff0000"},
     "children": [{"name": "offChild", "pos": [0, -150], "size": [50, 50], "Panel": {"color": "#ff0000"}}]},
    {"name": "list", "pos": [360, 400], "size": [300, 100], "ScrollView": {"refs": {"content": "rows"}},
     "children": [{"name": "rows", "size": [300, 100], "VerticalLayout": {},
       "children": [{"name": "r1", "size": [300, 100], "Panel": {"color": "#0000ff"}},
                    {"name": "r2", "size": [300, 100], "Panel": {"color": "#ff0000"}}]}]}]})");
  SurfacePtr s = shot();
  ASSERT_TRUE(s);
  EXPECT_TRUE(test::near(at(s.get(), 360, 1000), kClear, 2));
  // The child is not switched off itself. It would sit at 1000 - 150 = 850, clear of its parent's
  // rectangle, so this pixel shows that an inactive parent hides its children too.
  EXPECT_TRUE(test::near(at(s.get(), 360, 850), kClear, 2));
  // The viewport covers y 350 to 450. The first row fills it, and the second is stacked below,
  // where only the clipping keeps its red off y 320.
  EXPECT_TRUE(test::near(at(s.get(), 360, 400), kBlue, 2));   // first row in the viewport
  EXPECT_TRUE(test::near(at(s.get(), 360, 320), kClear, 2));  // second row is clipped away
}

TEST_F(RendererTest, TextIsDrawnInItsColourInsideItsRectangle) {
  start(R"({"objects": [{"name": "t", "pos": [360, 640], "size": [600, 120],
    "Text": {"text": "MENÚ ကစားသူ", "size": 80, "color": "#ffff00", "bold": true}}]})");
  SurfacePtr s = shot();
  ASSERT_TRUE(s);
  // The text rectangle covers x 60 to 660 and y 580 to 700. The counting box allows 20 pixels more
  // above and below, and the scan goes further still to catch stray glyphs.
  int yellow = 0, outside = 0;
  for (int y = 500; y < 780; ++y)
    for (int x = 0; x < 720; ++x) {
      Color c = at(s.get(), x, y);
      // Strict enough to count nearly pure yellow only: an edge pixel blended half with the
      // background has red near 140 and is passed over.
      bool isYellow = c.r > 200 && c.g > 200 && c.b < 80;
      if (!isYellow) continue;
      if (x >= 60 && x <= 660 && y >= 560 && y <= 720)
        ++yellow;
      else
        ++outside;
    }
  EXPECT_GT(yellow, 2000);
  EXPECT_EQ(outside, 0);
}

// Makes the bytes of a real PNG file, 8x8 in one colour, by saving it and reading the file back.
// They take the place of a downloaded picture.
std::vector<uint8_t> pngOf(Color c, const std::string& path) {
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, 255));
  IMG_SavePNG(s.get(), path.c_str());
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(RendererTest, RawImageShowsDownloadedBytesAndReloadsOnNewOnes) {
  start(
      R"({"objects": [{"name": "avatar", "pos": [360, 640], "size": [100, 100], "RawImage": {}}]})");
  auto* raw = runner->engine().scene().find("avatar")->getComponent<RawImage>();
  raw->setEncoded(pngOf(kRed, dir + "/red.png"));
  SurfacePtr a = shot();
  ASSERT_TRUE(a);
  EXPECT_TRUE(test::near(at(a.get(), 360, 640), kRed, 2));
  // The same component gets a second picture, so an image kept from the first bytes would still
  // show red here.
  raw->setEncoded(pngOf(kBlue, dir + "/blue.png"));
  SurfacePtr b = shot();
  ASSERT_TRUE(b);
  EXPECT_TRUE(test::near(at(b.get(), 360, 640), kBlue, 2));
  raw->setEncoded({'n', 'o', 'p', 'e'});  // garbage: logged, nothing drawn, no crash
  SurfacePtr c = shot();
  ASSERT_TRUE(c);
  EXPECT_TRUE(test::near(at(c.get(), 360, 640), kClear, 2));
}

// An unchanged frame is not drawn again (the target keeps it); any change to what is drawn,
// or a toast over it, draws it whole.
TEST_F(RendererTest, UnchangedFramesAreReusedAndChangesDrawnAtOnce) {
  start(R"({"objects": [
    {"name": "box", "pos": [360, 640], "size": [200, 200], "Panel": {"color": "#ff0000"}}]})");
  SurfacePtr s = shot();
  ASSERT_TRUE(s);
  Renderer& r = runner->renderer();
  // The first shot has already been drawn, so the checks below compare against these counts and
  // not against zero.
  uint64_t drawn = r.framesDrawn(), reused = r.framesReused();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner->frame(1.0 / 60));
  EXPECT_EQ(r.framesDrawn(), drawn);
  EXPECT_EQ(r.framesReused(), reused + 3);
  s = shot();
  EXPECT_TRUE(test::near(at(s.get(), 360, 640), kRed, 2)) << "the reused frame still shows";
  // The colour is written straight into the field with no call to the renderer, which must notice
  // the change by itself.
  runner->engine().scene().find("box")->getComponent<Panel>()->color = kBlue;
  s = shot();
  // One more than the starting count, although two shots were taken since: the shot before the
  // colour change was reused as well.
  EXPECT_EQ(r.framesDrawn(), drawn + 1);
  EXPECT_TRUE(test::near(at(s.get(), 360, 640), kBlue, 2));
  runner->engine().scene().find("box")->transform().setPosition({100, 100, 0});
  s = shot();
  // The old place must be empty again, so the frame is drawn whole and not just added to.
  EXPECT_TRUE(test::near(at(s.get(), 360, 640), kClear, 2)) << "moved away";
  EXPECT_TRUE(test::near(at(s.get(), 100, 100), kBlue, 2));
}

}  // namespace
}  // namespace pobo
