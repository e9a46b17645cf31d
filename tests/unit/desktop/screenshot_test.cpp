// The windowed game under Xvfb (scripts/test gives the suite a display).
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/DesktopRunner.h"
#include "desktop/DesktopServices.h"
#include "desktop/DesktopWindow.h"
#include "desktop/SceneGeometry.h"
#include "desktop_support.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/services/AppQuit.h"
#include "platform/services/ScreenCapture.h"
#include "platform/services/ShareSheet.h"
#include "platform/services/Toasts.h"
#include "platform/ui/Panel.h"

namespace pobo {
namespace {

// Either variable will do, so the tests run under X11 or Wayland. Only its presence is tested: a
// variable that is set but empty counts as a display.
bool haveDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Options for the title scene straight from the source tree. The tests give saveScreenshot paths
// of their own, so none of them looks for a picture under the name set here.
AppOptions titleOptions(int w, int h) {
  AppOptions o;
  o.width = w;
  o.height = h;
  o.sceneFile = test::sourceDir() + "/assets/scene/title.json";
  o.screenshotFile = "unused.png";  // hidden window, no vsync
  return o;
}

// The picture must show the sky where the scene has only sky, and each named panel's colour
// inside its rectangle.
void expectTitleColours(DesktopRunner& runner, SDL_Surface* shot) {
  int w = shot->w, h = shot->h;
  EXPECT_GT(test::distinctColors(shot), 200);  // art, text and panels: far from blank
  Color sky{0x8f, 0xd8, 0xf8, 255};
  // At 540 x 960 this samples pixel (21, 480): 4% in from the left, halfway down.
  EXPECT_TRUE(test::near(test::pixelAt(shot, w * 4 / 100, h / 2), sky, 4));
  // An ASSERT that fails in here leaves only this helper; the calling test carries on after it.
  for (const char* name : {"titlePlayFace", "titleMultiFace", "titleBoardFace"}) {
    GameObject* obj = runner.engine().scene().find(name);
    ASSERT_TRUE(obj) << name;
    Box b = boxOf(*obj);
    // Left of the caption, below the shine band: plain panel colour.
    int x = static_cast<int>(b.centre.x - b.size.x * 0.36f);
    // Scene y grows upwards and picture rows count downwards, hence flipY. The point lies 14% of
    // the width in from the panel's left edge and 30% of its height above the bottom.
    int y = static_cast<int>(flipY(b.centre.y - b.size.y * 0.2f, h));
    // The wanted colour comes from the live component, so recolouring a panel in the scene file
    // needs no change here.
    Color want = obj->getComponent<Panel>()->color;
    Color got = test::pixelAt(shot, x, y);
    EXPECT_TRUE(test::near(got, want, 6)) << name << " at " << x << "," << y << " is " << int(got.r)
                                          << "," << int(got.g) << "," << int(got.b);
  }
}

// Gives each test a temporary folder as the game's data folder, so that what the game saves there
// lands in dir, where the test can find it.
class DesktopScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running; TearDown still runs.
    if (!haveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
    dir = test::tempDir();
    setDataFolder(dir);
  }
  // The data folder is set outside the fixture object and would outlive it, so it is replaced here
  // before the next test.
  void TearDown() override { setDataFolder(""); }
  std::string dir;
};

// One size is exactly 9:16, the other a taller phone shape. Each gets a fresh runner, since the
// size is fixed in its options.
TEST_F(DesktopScreens, TitleScreenDrawsSkyButtonsAndArtAtTwoSizes) {
  for (auto [w, h] : {std::pair{540, 960}, std::pair{360, 780}}) {
    DesktopRunner runner(titleOptions(w, h));
    ASSERT_TRUE(runner.start()) << runner.error();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner.frame(1.0 / 60));
    std::string file = dir + "/title_" + std::to_string(w) + ".png";
    ASSERT_TRUE(runner.saveScreenshot(file));
    SurfacePtr shot = test::loadPng(file);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->w, w);
    EXPECT_EQ(shot->h, h);
    // Reads panel positions from the running scene, so no frame may run between the screenshot and
    // this check.
    expectTitleColours(runner, shot.get());
  }
}

// A capture is only a request: the file must be absent right after the call and complete once the
// next frame has run. The bare name is taken relative to the data folder.
TEST_F(DesktopScreens, GameCaptureRequestIsWrittenAfterTheNextFrame) {
  DesktopRunner runner(titleOptions(360, 640));
  ASSERT_TRUE(runner.start()) << runner.error();
  EXPECT_EQ(ScreenCapture::persistentDataPath(), dir);
  ScreenCapture::captureScreenshot("pobo_highscore.png");
  std::string file = dir + "/pobo_highscore.png";
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(runner.frame(1.0 / 60));
  SurfacePtr shot = test::loadPng(file);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->w, 360);
  EXPECT_EQ(shot->h, 640);
  expectTitleColours(runner, shot.get());
}

TEST_F(DesktopScreens, ToastsFromAnyThreadShowAndExpire) {
  DesktopRunner runner(titleOptions(360, 640));
  ASSERT_TRUE(runner.start()) << runner.error();
  ASSERT_TRUE(runner.frame(1.0 / 60));
  std::string before = dir + "/before.png", with = dir + "/with.png";
  ASSERT_TRUE(runner.saveScreenshot(before));
  // Has to exist before the toast is shown, or the log line would be missed.
  LogCapture log;
  std::thread worker([] { Toasts::show("No Internet Connection"); });
  // Joining first makes sure the message has been handed over before the frame that should draw
  // it.
  worker.join();
  ASSERT_TRUE(runner.frame(1.0 / 60));
  ASSERT_TRUE(runner.saveScreenshot(with));
  EXPECT_EQ(runner.toasts().shown(), std::vector<std::string>{"No Internet Connection"});
  EXPECT_TRUE(log.contains("Toast: No Internet Connection"));
  // The toast shows in the middle column (where it covers no button: see ToastPlacement).
  SurfacePtr a = test::loadPng(before), b = test::loadPng(with);
  // Columns 100 to 259 over all 640 rows make 102400 pixels; more than 500 must differ beyond the
  // tolerance of 8.
  int changed = 0;
  for (int y = 0; y < 640; ++y)
    for (int x = 100; x < 260; ++x)
      if (!test::near(test::pixelAt(a.get(), x, y), test::pixelAt(b.get(), x, y), 8)) ++changed;
  EXPECT_GT(changed, 500);
  // Toasts expire by real time, not by the 1/60 s handed to frame(), so the test must sleep past
  // kShowMs, with 100 ms to spare.
  SDL_Delay(ToastOverlay::kShowMs + 100);
  ASSERT_TRUE(runner.frame(1.0 / 60));
  EXPECT_TRUE(runner.toasts().shown().empty());
}

TEST_F(DesktopScreens, ShareSheetCopiesTheTextAndTellsWhereThePictureIs) {
  DesktopRunner runner(titleOptions(360, 640));
  ASSERT_TRUE(runner.start()) << runner.error();
  // The fields are subject, text, title and image path. Only the text may reach the clipboard. The
  // picture is not created here, as just its path is checked.
  ShareSheet::share({"Fam! I challenge you", "Fam! I challenge you\nDownload Pobo", "Share...",
                     dir + "/pobo_highscore.png"});
  // SDL hands over a copy that the caller must release with SDL_free, so the comparison comes
  // before that. On failure it returns an empty string, which the comparison catches.
  char* clip = SDL_GetClipboardText();
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::string(clip), "Fam! I challenge you\nDownload Pobo");
  SDL_free(clip);
  // No frame has run since the share, so the toast must be listed at once.
  auto shown = runner.toasts().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("clipboard"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find(dir + "/pobo_highscore.png"), std::string::npos) << shown[0];
}

// The scene builds this component from JSON and the test holds no pointer to it, so it records
// into a static list. That list survives between runs and must be cleared before use.
struct FocusProbe : Behaviour<FocusProbe> {
  static inline std::vector<bool> seen;
  void onApplicationFocus(bool focused) override { seen.push_back(focused); }
};

TEST_F(DesktopScreens, FocusChangesReachTheSceneAndQuitEndsTheLoop) {
  // Must come before start(), which loads a scene that names this component.
  ComponentRegistry::add<FocusProbe>("FocusProbe");
  FocusProbe::seen.clear();
  std::string scene = dir + "/focus.json";
  {
    std::FILE* f = std::fopen(scene.c_str(), "w");
    std::fputs(R"({"objects": [{"name": "probe", "FocusProbe": {}}]})", f);
    // Closing flushes the text to disk before the runner reads the file.
    std::fclose(f);
  }
  AppOptions o = titleOptions(200, 400);
  o.sceneFile = scene;
  DesktopRunner runner(o);
  ASSERT_TRUE(runner.start()) << runner.error();
  ASSERT_TRUE(runner.frame(1.0 / 60));
  // Opening the window may bring focus events of its own; dropping them leaves just the two pushed
  // below.
  FocusProbe::seen.clear();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  // SDL_PushEvent copies the event, so the same struct can be changed and pushed again.
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
  // One frame must drain both events and keep their order: lost, then gained.
  ASSERT_TRUE(runner.frame(1.0 / 60));
  EXPECT_EQ(FocusProbe::seen, (std::vector<bool>{false, true}));
  AppQuit::quit();  // the exit button
  EXPECT_FALSE(runner.frame(1.0 / 60));
  // The quit request is global and would end the loop of a later test in this process.
  AppQuit::reset();
}

TEST_F(DesktopScreens, ClosingTheWindowEndsTheLoop) {
  DesktopRunner runner(titleOptions(200, 400));
  ASSERT_TRUE(runner.start()) << runner.error();
  // This frame must succeed first, so that the false below can be put down to the SDL_QUIT event.
  ASSERT_TRUE(runner.frame(1.0 / 60));
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_FALSE(runner.frame(1.0 / 60));
}

TEST_F(DesktopScreens, AMissingPictureStopsTheStartNamingIt) {
  std::string scene = dir + "/broken.json";
  {
    std::FILE* f = std::fopen(scene.c_str(), "w");
    std::fputs(R"({"objects": [{"name": "x", "size": [10, 10], "Image": {"sprite": "nope_art"}}]})",
               f);
    std::fclose(f);
  }
  AppOptions o = titleOptions(200, 400);
  o.sceneFile = scene;
  DesktopRunner runner(o);
  EXPECT_FALSE(runner.start());
  EXPECT_NE(runner.error().find("'nope_art'"), std::string::npos) << runner.error();
  // A broken scene must stay distinct from a missing display, though both stop the start.
  EXPECT_FALSE(runner.noDisplay());
}

#ifdef POBO_EXE
// Runs the real program through the shell and returns its exit code, or -1 if it did not exit
// normally. The env text goes in front of the command as shell assignments; all output is dropped.
int runPobo(const std::string& args, const std::string& env = "") {
  // POBO_EXE has to be a string literal, because it is joined to its neighbours at compile time.
  std::string cmd = env + " \"" POBO_EXE "\" " + args + " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// XDG_DATA_HOME points into the temporary folder so that the run keeps away from the user's own
// data.
TEST_F(DesktopScreens, PoboWritesAScreenshotOfItsFirstScreen) {
  std::string file = dir + "/first.png";
  std::string scene = test::sourceDir() + "/assets/scene/title.json";
  ASSERT_EQ(
      runPobo("--size 540x960 --scene \"" + scene + "\" --frames 5 --screenshot \"" + file + "\"",
              "XDG_DATA_HOME=\"" + dir + "\""),
      0);
  SurfacePtr shot = test::loadPng(file);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->w, 540);
  EXPECT_EQ(shot->h, 960);
  EXPECT_GT(test::distinctColors(shot.get()), 200);
  EXPECT_TRUE(test::near(test::pixelAt(shot.get(), 21, 480), {0x8f, 0xd8, 0xf8, 255}, 4));
}

TEST_F(DesktopScreens, PoboWithoutADisplaySaysHowToRunIt) {
  std::string out = dir + "/out.txt";
  // env -u removes both display variables for the child alone. Only stderr is kept, as the advice
  // is expected there.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=\"" + dir +
                    "\" \"" POBO_EXE "\" 2>\"" + out + "\" >/dev/null";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  std::FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_TRUE(f);
  char buf[4096] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text(buf, n);
  EXPECT_NE(text.find("xvfb-run"), std::string::npos) << text;
}
#endif

// placeStack takes the stack's size, the screen's size, the wanted bottom edge and the controls,
// and returns the bottom edge to use. The second button spans 180 to 240, and the gap of 10 above
// the first cannot hold a stack 50 high, so the answer moves up to 240.
TEST(ToastPlacement, TheStackGoesWhereItCoversNoControl) {
  auto box = [](float cx, float cy, float w, float h) {
    Box b;
    b.centre = {cx, cy};
    b.size = {w, h};
    return b;
  };
  struct Case {
    const char* what;
    std::vector<Box> controls;
    float expectBottom;
  };
  // A 300 x 50 stack on a 540 x 960 screen, wanted at 115.
  const Case cases[] = {
      {"nothing in the way", {}, 115},
      {"a side button leaves the middle free", {box(40, 130, 60, 60)}, 115},
      {"a button there: just above it", {box(270, 140, 320, 60)}, 170},
      {"two buttons: above both", {box(270, 140, 320, 60), box(270, 210, 320, 60)}, 240},
  };
  for (const Case& c : cases) {
    float y = ToastOverlay::placeStack(300, 50, 540, 960, 115, c.controls);
    // The result may lie a few units off the edge; the overlap check below allows no such slack.
    EXPECT_NEAR(y, c.expectBottom, 4.1f) << c.what;
    for (const Box& b : c.controls) {
      // The stack is centred, so it spans 120 to 420 across. Strict comparisons let edges touch: a
      // stack at 170 is clear of a button ending at 170.
      bool overlaps = b.centre.y - b.size.y / 2 < y + 50 && y < b.centre.y + b.size.y / 2 &&
                      b.centre.x - b.size.x / 2 < 420 && 120 < b.centre.x + b.size.x / 2;
      EXPECT_FALSE(overlaps) << c.what;
    }
  }
  // No room anywhere: where it was wanted.
  EXPECT_EQ(ToastOverlay::placeStack(300, 50, 540, 960, 115, {box(270, 480, 540, 960)}), 115);
}

TEST_F(DesktopScreens, AToastOnTheMainMenuCoversNoButton) {
  AppOptions o;
  o.width = 540;
  o.height = 960;
  o.language = "english";
  o.screenshotFile = "unused.png";
  DesktopRunner runner(o);
  ASSERT_TRUE(runner.start()) << runner.error();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner.frame(1.0 / 60));
  // The picture taken before must hold no toast, or its expiry would count as a change. Sleeping
  // is needed because toasts run on real time.
  while (!runner.toasts().shown().empty()) {  // the start-up toast, if any, goes first
    SDL_Delay(200);
    ASSERT_TRUE(runner.frame(1.0 / 60));
  }
  std::string before = dir + "/before.png", with = dir + "/with.png";
  ASSERT_TRUE(runner.frame(1.0 / 60));
  ASSERT_TRUE(runner.saveScreenshot(before));
  Toasts::show("League is coming soon");
  ASSERT_TRUE(runner.frame(1.0 / 60));
  ASSERT_TRUE(runner.saveScreenshot(with));
  SurfacePtr a = test::loadPng(before), b = test::loadPng(with);
  ASSERT_TRUE(a && b);
  // Counts changes over the whole picture, buttons included, sampling every second pixel both
  // ways.
  int changedOutside = 0;
  for (int y = 0; y < 960; y += 2)
    for (int x = 0; x < 540; x += 2)
      if (!test::near(test::pixelAt(a.get(), x, y), test::pixelAt(b.get(), x, y), 8))
        ++changedOutside;
  EXPECT_GT(changedOutside, 300) << "the toast shows";
  for (const char* name : {"exit", "languageButton", "single", "multi", "leaderboardButton"}) {
    Box box = boxOf(*runner.engine().scene().find(name));
    int changed = 0;
    // Flipping the box's top edge gives the smaller row, so the loop starts there. Every pixel is
    // checked, and one change beyond the tolerance fails the button.
    for (int y = static_cast<int>(flipY(box.centre.y + box.size.y / 2, 960));
         y < static_cast<int>(flipY(box.centre.y - box.size.y / 2, 960)); ++y)
      for (int x = static_cast<int>(box.centre.x - box.size.x / 2);
           x < static_cast<int>(box.centre.x + box.size.x / 2); ++x)
        if (!test::near(test::pixelAt(a.get(), x, y), test::pixelAt(b.get(), x, y), 8)) ++changed;
    EXPECT_EQ(changed, 0) << name << " is covered by the toast";
  }
}

TEST_F(DesktopScreens, AWindowWiderThanNineBySixteenShowsTheWholeDesign) {
  EXPECT_EQ(DesktopWindow::gameWidthFor(540, 960), 540);
  EXPECT_EQ(DesktopWindow::gameWidthFor(1080, 2340), 1080);
  // 1024 * 9 / 16 is 576, and 900 * 9 / 16 is 506.25, cut to 506. A window narrower than 9:16
  // keeps its width: 2340 would allow 1316, so 1080 stays.
  EXPECT_EQ(DesktopWindow::gameWidthFor(768, 1024), 576);
  EXPECT_EQ(DesktopWindow::gameWidthFor(1200, 900), 506);
  AppOptions o;
  o.width = 768;
  o.height = 1024;
  o.language = "english";
  o.screenshotFile = "unused.png";
  DesktopRunner runner(o);
  ASSERT_TRUE(runner.start()) << runner.error();
  ASSERT_TRUE(runner.frame(1.0 / 60));
  // The engine works in the 576 columns of the game, not the window's 768, so the bounds below use
  // 576 too.
  EXPECT_EQ(runner.engine().width(), 576);
  EXPECT_EQ(runner.engine().height(), 1024);
  // The top row of the menu and its lowest button are on the screen.
  for (const char* name : {"settingsButton", "gemPanel", "languageButton"}) {
    Box b = boxOf(*runner.engine().scene().find(name));
    EXPECT_LE(b.centre.y + b.size.y / 2, 1024.0f) << name;
    EXPECT_GE(b.centre.y - b.size.y / 2, 0.0f) << name;
    EXPECT_GE(b.centre.x - b.size.x / 2, 0.0f) << name;
    EXPECT_LE(b.centre.x + b.size.x / 2, 576.0f) << name;
  }
}

}  // namespace
}  // namespace pobo
