/*
 * Checks that the pictures the game names exist in the assets folder, load at the requested sizes
 * and look right where their pixels matter. Each test makes its own image cache over the source
 * tree. The names come from two sides: a fixed list kept here, and the names collected from scenes
 * loaded into a headless world. The last two tests compare colours, after converting each surface
 * to one pixel format.
 */
#include <algorithm>
#include <cmath>

#include <SDL_image.h>
#include <gtest/gtest.h>

#include "app/AppOptions.h"
#include "app/GameRegistry.h"
#include "desktop/ImageCache.h"
#include "desktop_support.h"
#include "headless/HeadlessWorld.h"
#include "platform/scene/SceneLoader.h"

namespace pobo {
namespace {

ImageCache art() {
  return ImageCache(nullptr, test::sourceDir() + "/assets/images");
}

const std::vector<std::string>& requiredNames() {
  // Built once, on the first call, by a lambda that runs at once; later calls return the same
  // vector. It holds 46 fixed names, 8 * 6 = 48 character names and 6 mascots, 100 in all.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"platform",
                                  "break_platform",
                                  "break1",
                                  "break2",
                                  "break3",
                                  "break4",
                                  "spikes",
                                  "blade",
                                  "life",
                                  "gem",
                                  "cash",
                                  "bg1",
                                  "bg2",
                                  "bg3",
                                  "spike_strip_top",
                                  "spike_strip_bottom",
                                  "0life",
                                  "1life",
                                  "2life",
                                  "full_life",
                                  "diamond",
                                  "diamond_ico",
                                  "cash_glow",
                                  "star",
                                  "star2",
                                  "gold",
                                  "silver",
                                  "bronze",
                                  "blank",
                                  "on",
                                  "off",
                                  "ready",
                                  "progress_bar2",
                                  "english",
                                  "french",
                                  "german",
                                  "italian",
                                  "portugese",
                                  "spanish",
                                  "filipino",
                                  "burmese",
                                  "wheel",
                                  "icon_small",
                                  "icon_big",
                                  "button",
                                  "panel_bg"};
    for (const char* c : {"pobo", "lola", "rick", "nina", "bucky", "jaja", "kinko", "ice"}) {
      std::string s = c;
      // The empty suffix gives the plain name, so "pobo" yields itself, two blink frames and three
      // poof frames.
      for (std::string f : {"", "_blink1", "_blink2", "_poof1", "_poof2", "_poof3"})
        n.push_back(s + f);
    }
    for (int i = 1; i <= 6; ++i) n.push_back("mascot" + std::to_string(i));
    return n;
  }();
  return names;
}

TEST(Art, EveryResourceNameHasAPicture) {
  ImageCache images = art();
  for (auto& n : requiredNames()) EXPECT_TRUE(images.has(n)) << n;
}

TEST(Art, EveryPictureLoadsAtTheSizeItIsDrawn) {
  ImageCache images = art();
  auto names = images.names();
  // The folder may hold more pictures than the list; the extra ones are loaded below too, because
  // the loop runs over the cache's names.
  ASSERT_GE(names.size(), requiredNames().size());
  for (auto& n : names) {
    Vec2 natural = images.naturalSize(n);
    ASSERT_GT(natural.x, 0) << n;
    ASSERT_GT(natural.y, 0) << n;
    for (int w : {48, 300}) {
      // The height that keeps the aspect: a 200 x 100 picture at width 48 gets 48 * 100 / 200 =
      // 24. The lower bound of 1 keeps a very flat strip from asking for a surface without rows.
      int h = std::max(1, static_cast<int>(std::lround(w * natural.y / natural.x)));
      SurfacePtr s = images.loadSurface(n, w, h);
      ASSERT_TRUE(s) << n << " at " << w;
      // Fitted inside w x h with the picture's own aspect: one side (nearly) fills.
      EXPECT_LE(s->w, w + 1) << n;
      EXPECT_LE(s->h, h + 1) << n;
      // A tiny surface would pass the two limits above; this one demands that a side reaches 95%
      // of the request, for instance 46 of 48 pixels.
      EXPECT_GE(std::max(s->w / double(w), s->h / double(h)), 0.95) << n;
    }
  }
}

TEST(Art, AMissingNameIsAnErrorNamingIt) {
  ImageCache images = art();
  EXPECT_FALSE(images.has("no_such_picture"));
  EXPECT_FALSE(images.has("../scene/scene"));  // names never leave the folder
  try {
    images.require("no_such_picture");
    FAIL() << "no error";
  } catch (const MissingImageError& e) {
    EXPECT_NE(std::string(e.what()).find("'no_such_picture'"), std::string::npos);
  }
}

TEST(Art, StartUpCheckListsEveryMissingNameOfTheScene) {
  HeadlessWorld world;
  // Names sit in three kinds of places here: an Image sprite, the frames of a PictureAnimation
  // clip on a nested child, and a RawImage texture in a template.
  world.loadSceneText(R"({"objects": [
      {"name": "a", "Image": {"sprite": "gem"}},
      {"name": "b", "Image": {"sprite": "lost_one"}, "children": [
        {"name": "c", "PictureAnimation": {"clips": {"x": ["pobo", "lost_two"]}}}]}],
    "templates": [{"name": "t", "RawImage": {"texture": "lost_three"}}]})");
  ImageCache images = art();
  auto names = sceneImageNames(world.scene());
  // The names come back sorted, not in the order of the scene.
  EXPECT_EQ(names, (std::vector<std::string>{"gem", "lost_one", "lost_three", "lost_two", "pobo"}));
  try {
    requireSceneImages(world.scene(), images);
    FAIL() << "no error";
  } catch (const MissingImageError& e) {
    std::string what = e.what();
    // One message must hold all three: the check gathers the missing names before it throws, so a
    // single run shows the whole list.
    for (const char* n : {"'lost_one'", "'lost_two'", "'lost_three'"})
      EXPECT_NE(what.find(n), std::string::npos) << what;
    EXPECT_EQ(what.find("'gem'"), std::string::npos) << what;
  }
}

TEST(Art, EveryPictureTheGameSceneNamesExists) {
  registerGameComponents();
  HeadlessWorld world;
  world.loadScene(assetsFolder() + "/scene/scene.json");
  ImageCache images = art();
  auto names = sceneImageNames(world.scene());
  EXPECT_FALSE(names.empty());
  EXPECT_NO_THROW(requireSceneImages(world.scene(), images));
  // Being listed is not enough; each picture must also load as a surface.
  for (auto& n : names) EXPECT_TRUE(images.loadSurface(n, 64, 64)) << n;
}

TEST(Art, TheTitleSceneLoadsWithAllItsPictures) {
  HeadlessWorld world({540, 960, 1});
  world.loadScene(test::sourceDir() + "/assets/scene/title.json");
  EXPECT_NO_THROW(requireSceneImages(world.scene(), art()));
}

TEST(Art, BackgroundTilesJoinWhenStacked) {
  ImageCache images = art();
  SurfacePtr tiles[3];
  for (int i = 0; i < 3; ++i) {
    SurfacePtr s = images.loadSurface("bg" + std::to_string(i + 1), 90, 160);
    ASSERT_TRUE(s);
    tiles[i].reset(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  }
  // bg1 over bg2 over bg3, and bg3 followed by bg1 when the scroll loops.
  auto seam = [&](SDL_Surface* upper, SDL_Surface* lower) {
    // The mean, over the columns, of the summed red, green and blue differences between the upper
    // tile's last row and the lower tile's first. If every pixel differs by 1 in each channel the
    // result is 3; the limit of 6 allows just under 2 a channel.
    double diff = 0;
    for (int x = 0; x < upper->w; ++x) {
      Color a = test::pixelAt(upper, x, upper->h - 1), b = test::pixelAt(lower, x, 0);
      diff += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
    return diff / upper->w;
  };
  EXPECT_LT(seam(tiles[0].get(), tiles[1].get()), 6.0);
  EXPECT_LT(seam(tiles[1].get(), tiles[2].get()), 6.0);
  EXPECT_LT(seam(tiles[2].get(), tiles[0].get()), 6.0);
  // The loop swaps the last tile for the first at the same place: they look the same.
  double same = 0;
  // Every second pixel both ways gives 80 rows of 45 samples, which is the divisor below. The
  // bounds assume tiles that fill 90 x 160, so the art must keep a 9:16 aspect.
  for (int y = 0; y < 160; y += 2)
    for (int x = 0; x < 90; x += 2) {
      Color a = test::pixelAt(tiles[2].get(), x, y), b = test::pixelAt(tiles[0].get(), x, y);
      same += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  EXPECT_LT(same / (45 * 80), 2.0);
}

// Three-band flags: each band is a third of the flag, read at its centre and near both of its
// edges (a band drawn too short shows its neighbour there). Sampled away from the rounded
// corners, the frame and the Myanmar star.
TEST(Art, ThreeBandFlagsHaveEqualBands) {
  // When vertical is set the bands stand side by side and are counted along x from the left;
  // otherwise they are stacked and counted along y from the top.
  struct Case {
    const char* name;
    bool vertical;
    Color bands[3];
  };
  const Case cases[] = {
      {"french", true, {{0x2a, 0x4f, 0xbf, 255}, {0xff, 0xff, 0xff, 255}, {0xe2, 0x3a, 0x46, 255}}},
      {"italian",
       true,
       {{0x1f, 0x9e, 0x4a, 255}, {0xff, 0xff, 0xff, 255}, {0xe2, 0x3a, 0x46, 255}}},
      {"german",
       false,
       {{0x2b, 0x2b, 0x2b, 255}, {0xe0, 0x20, 0x2e, 255}, {0xff, 0xcc, 0x1a, 255}}},
      {"burmese",
       false,
       {{0xff, 0xcc, 0x1a, 255}, {0x34, 0xb2, 0x33, 255}, {0xea, 0x28, 0x39, 255}}},
  };
  const int w = 240, h = 160;
  ImageCache images = art();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr raw = images.loadSurface(c.name, w, h);
    ASSERT_TRUE(raw);
    SurfacePtr s(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    ASSERT_TRUE(s);
    const int length = c.vertical ? w : h;
    // Kept as a fraction: a third of 160 is 53.33, and rounding it here would shift the later
    // bands.
    const double band = length / 3.0;
    for (int i = 0; i < 3; ++i) {
      for (double along : {0.5, 0.15, 0.85}) {  // centre, near the start, near the end
        // a runs across the bands and b along them. For the French middle band the centre is a =
        // 80 * 1.5 = 120, and b is 19 or 140 of 160, so (120, 19) and (120, 140) are read. A
        // horizontal flag swaps the two.
        int a = static_cast<int>(band * (i + along));
        for (double across : {0.12, 0.88}) {
          int b = static_cast<int>((c.vertical ? h : w) * across);
          int x = c.vertical ? a : b, y = c.vertical ? b : a;
          Color got = test::pixelAt(s.get(), x, y);
          // The flag's top half carries a faint white sheen.
          EXPECT_TRUE(test::near(got, c.bands[i], 40))
              << "band " << i << " at (" << x << ", " << y << ") is " << int(got.r) << ","
              << int(got.g) << "," << int(got.b);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pobo
