/*
 * Feeds made-up command lines to parseAppOptions and checks either the AppOptions it fills in or
 * the message it gives on refusal. The tests reach it through one small helper that puts a program
 * name in front, as a real launch would. Accepted lines are checked field by field, refused ones
 * by a piece of text that the message must contain. The last test does the same kind of text
 * search on the usage text.
 */
#include <gtest/gtest.h>

#include "app/AppOptionsParse.h"

namespace pobo {
namespace {

// The list is taken by value, so adding argv[0] leaves the caller's list alone: {"--frames"}
// becomes two arguments, {} becomes one. There is no null pointer after the last argument, as
// main's argv has, so the parser must stop by the count.
bool parse(std::vector<const char*> args, AppOptions& o, std::string& error) {
  args.insert(args.begin(), "pobo");
  return parseAppOptions(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(AppOptionsParse, ReadsEveryOption) {
  AppOptions o;
  std::string error;
  ASSERT_TRUE(
      parse({"--size",        "1080x2340", "--screenshot", "a.png",      "--frames",  "30",
             "--language",    "burmese",   "--seed",       "7",          "--seconds", "12.5",
             "--scene",       "s.json",    "--headless",   "--autoplay", "--match",   "500",
             "--leave-after", "4.5",       "--rematch"},
            o, error))
      << error;
  EXPECT_EQ(o.width, 1080);
  EXPECT_EQ(o.height, 2340);
  EXPECT_EQ(o.screenshotFile, "a.png");
  EXPECT_EQ(o.frames, 30);
  EXPECT_EQ(o.language, "burmese");
  EXPECT_EQ(o.seed, 7u);
  EXPECT_DOUBLE_EQ(o.seconds, 12.5);
  EXPECT_EQ(o.sceneFile, "s.json");
  EXPECT_TRUE(o.headless && o.autoplay);
  EXPECT_EQ(o.matchStake, 500);
  EXPECT_DOUBLE_EQ(o.leaveAfter, 4.5);
  EXPECT_TRUE(o.rematch);
}

TEST(AppOptionsParse, DefaultsAndAScreenshotWithoutFrames) {
  AppOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--screenshot", "x.png"}, o, error));
  EXPECT_EQ(o.width, 540);
  EXPECT_EQ(o.height, 960);
  EXPECT_EQ(o.frames, 60);
}

TEST(AppOptionsParse, EachLaunchWithoutASeedGetsItsOwn) {
  AppOptions a, b, given;
  std::string error;
  ASSERT_TRUE(parse({}, a, error));
  ASSERT_TRUE(parse({}, b, error));
  ASSERT_TRUE(parse({"--seed", "1"}, given, error));
  EXPECT_FALSE(a.seedGiven);
  EXPECT_NE(a.seed, b.seed) << "two launches deal the same game";
  EXPECT_TRUE(given.seedGiven);
  // A given 1 must come through as it is, with seedGiven telling it apart from a seed the launch
  // picked itself.
  EXPECT_EQ(given.seed, 1u);
}

TEST(AppOptionsParse, RefusesMalformedInput) {
  struct Case {
    std::vector<const char*> args;
    const char* says;
  } cases[] = {
      {{"--size", "540"}, "--size"},
      {{"--size", "0x960"}, "--size"},
      {{"--size", "540x960x2"}, "--size"},
      {{"--frames", "-3"}, "--frames"},
      {{"--frames"}, "needs a value"},
      {{"--seed", "abc"}, "--seed"},
      {{"--seconds", "soon"}, "--seconds"},
      {{"--fullscreen"}, "unknown option '--fullscreen'"},
      {{"--headless", "--match", "0"}, "--match"},
      {{"--headless", "--match", "1e3"}, "--match"},
      {{"--headless", "--match", "100", "--leave-after", "-1"}, "--leave-after"},
      {{"--headless", "--leave-after", "3"}, "go with --match"},
      {{"--headless", "--rematch"}, "go with --match"},
      {{"--match", "100"}, "plays headless"},
  };
  // Rows with a bad stake or leave time also carry --headless, so a missing --headless cannot be
  // the reason for the refusal.
  for (auto& c : cases) {
    AppOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(AppOptionsParse, HelpNamesTheOptions) {
  std::string u = appUsage();
  for (const char* flag :
       {"--size", "--screenshot", "--frames", "--language", "--headless", "--autoplay", "--seed",
        "--seconds", "--scene", "--match", "--leave-after", "--rematch", "--help", "xvfb-run"})
    EXPECT_NE(u.find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace pobo
