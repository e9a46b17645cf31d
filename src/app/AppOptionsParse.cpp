/*
 * Turns the command line into an AppOptions in one pass from left to right, then checks options
 * that depend on each other and fills in the defaults that hang on what was typed. A flag must
 * match exactly, and its value is the argument after it, so "--size=540x960" is an unknown option.
 * The first problem ends the parse with a message. The help text is kept here as well, next to the
 * parser it describes.
 */
#include "app/AppOptionsParse.h"

#include <charconv>
#include <cstdlib>

namespace pobo {
namespace {

// The whole text must be the number: "60" passes, while "60x", " 60" and "+60" fail, as does a
// value too large for T. On "60x" out already holds 60 when false comes back, so callers must go
// by the result and not by out.
template <class T>
bool toNumber(const std::string& s, T& out) {
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && ptr == end && !s.empty();
}

bool toDouble(const std::string& s, double& out) {
  // Without this test an empty text would pass as 0: strtod reads nothing and leaves end at the
  // start, which is also the end of the text.
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // The comparison with 0 refuses negative numbers and also NaN, for which it is false.
  return end == s.c_str() + s.size() && out >= 0;
}

}  // namespace

bool parseAppOptions(int argc, const char* const* argv, AppOptions& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. The next argument is
    // taken even if it starts with a dash: "--leave-after -1" gets as far as the number check and
    // is refused there.
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) {
        error = flag + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    // Help and version only set a flag and parsing goes on, so a bad option later in the line
    // still fails.
    if (flag == "--help" || flag == "-h") {
      out.help = true;
    } else if (flag == "--version") {
      out.version = true;
    } else if (flag == "--headless") {
      out.headless = true;
    } else if (flag == "--autoplay") {
      out.autoplay = true;
    } else if (flag == "--ephemeral") {
      out.ephemeral = true;
    } else if (flag == "--play") {
      out.play = true;
    } else if (flag == "--size") {
      if (!value(v)) return false;
      auto x = v.find('x');
      int w = 0, h = 0;
      // The test for a missing 'x' has to come first, since the substr calls rely on its position.
      // "540x960" splits into 540 and 960; "540x960x2" fails because "960x2" is not a number. The
      // size goes through w and h, so a refused one leaves out's width and height alone.
      if (x == std::string::npos || !toNumber(v.substr(0, x), w) || !toNumber(v.substr(x + 1), h) ||
          w < 64 || h < 64 || w > 8192 || h > 8192) {
        error = "--size wants WIDTHxHEIGHT in pixels (64 to 8192), e.g. 540x960, not '" + v + "'";
        return false;
      }
      out.width = w;
      out.height = h;
    } else if (flag == "--screenshot") {
      if (!value(v)) return false;
      out.screenshotFile = v;
    } else if (flag == "--frames") {
      if (!value(v)) return false;
      // Zero is refused because frames == 0 means "not given" when the screenshot default is
      // chosen below.
      if (!toNumber(v, out.frames) || out.frames < 1) {
        error = "--frames wants a whole number of frames above 0, not '" + v + "'";
        return false;
      }
    } else if (flag == "--language") {
      if (!value(v)) return false;
      out.language = v;
    } else if (flag == "--seed") {
      if (!value(v)) return false;
      if (!toNumber(v, out.seed)) {
        error = "--seed wants a whole number, not '" + v + "'";
        return false;
      }
      // The default seed is 1, so the value alone could not tell a typed "--seed 1" from no seed
      // at all.
      out.seedGiven = true;
    } else if (flag == "--seconds") {
      if (!value(v)) return false;
      if (!toDouble(v, out.seconds)) {
        error = "--seconds wants a number of seconds, not '" + v + "'";
        return false;
      }
    } else if (flag == "--show-ad") {
      if (!value(v)) return false;
      if (v != "interstitial" && v != "reward") {
        error = "--show-ad wants interstitial or reward, not '" + v + "'";
        return false;
      }
      out.showAd = v;
    } else if (flag == "--show-reward") {
      if (!value(v)) return false;
      auto colon = v.find(':');
      int n = 0;
      // With no colon this is the whole text, which the npos test on the next line then refuses.
      const std::string kind = v.substr(0, colon);
      if (colon == std::string::npos || (kind != "gems" && kind != "cash" && kind != "day") ||
          !toNumber(v.substr(colon + 1), n) || n < 0 || n > 100000) {
        error = "--show-reward wants gems:N, cash:N or day:N, not '" + v + "'";
        return false;
      }
      // Stored unsplit, so "gems:50" keeps its kind and number together.
      out.showReward = v;
    } else if (flag == "--match") {
      if (!value(v)) return false;
      // A stake of 0 stands for "no match" in the checks after the loop, so it cannot be a valid
      // value here.
      if (!toNumber(v, out.matchStake) || out.matchStake < 1) {
        error = "--match wants a stake of the bet table (100, 200, ...), not '" + v + "'";
        return false;
      }
    } else if (flag == "--leave-after") {
      if (!value(v)) return false;
      // Zero is accepted and differs from the default of -1, which means staying in the game.
      if (!toDouble(v, out.leaveAfter)) {
        error = "--leave-after wants a number of seconds, not '" + v + "'";
        return false;
      }
    } else if (flag == "--rematch") {
      out.rematch = true;
    } else if (flag == "--scene") {
      if (!value(v)) return false;
      out.sceneFile = v;
    } else if (flag == "--save-replay") {
      if (!value(v)) return false;
      out.saveReplay = v;
    } else if (flag == "--replay-worker") {
      out.replayWorker = true;
    } else {
      error = "unknown option '" + flag + "' (try --help)";
      return false;
    }
  }
  // Checked after the loop so that order does not matter: "--rematch --match 100" passes this test
  // just as "--match 100 --rematch" does.
  if ((out.leaveAfter >= 0 || out.rematch) && out.matchStake == 0) {
    error = "--leave-after and --rematch go with --match STAKE";
    return false;
  }
  if (out.matchStake > 0 && !out.headless) {
    error = "--match plays headless: add --headless --autoplay";
    return false;
  }
  if (!out.screenshotFile.empty() && out.frames == 0) out.frames = 60;
  // Drawn last, so a parse that fails before this point leaves the seed at its default or at the
  // value typed.
  if (!out.seedGiven) out.seed = clockSeed();
  return true;
}

// The defaults quoted in this text (540x960, 60 frames, 600 seconds) are copies of values set in
// AppOptions and parseAppOptions. Change them together, and add a line here for each new flag.
std::string appUsage() {
  return "Usage: pobo [options]\n"
         "  --size WxH         window size in pixels (default 540x960; the scene scales from "
         "720x1280)\n"
         "  --language NAME    menu language: english, french, german, italian, portugese,\n"
         "                     spanish, filipino, burmese\n"
         "  --screenshot FILE  run some frames, write what the window shows to FILE (PNG), exit\n"
         "  --frames N         frames to run before the screenshot (default 60)\n"
         "  --scene FILE       scene entry file (default assets/scene/scene.json)\n"
         "  --play             start a single-player game at once (the first touch is given)\n"
         "  --show-ad KIND     show a house ad (interstitial or reward) as soon as it has loaded\n"
         "  --show-reward R    open the award panel (gems:N, cash:N) or the daily reward of day N\n"
         "                     (day:N) once the menu shows; nothing is credited unless claimed\n"
         "  --headless         play without a window (with --autoplay, --seed N, --seconds S)\n"
         "  --autoplay         let the computer play one game (headless, or in the window,\n"
         "                     steering with the mouse pointer)\n"
         "  --ephemeral        keep everything in memory: no data folder, no stored login,\n"
         "                     no cloud (headless runs for tests)\n"
         "  --match STAKE      headless: play a 1v1 match at STAKE (a bet of the table: 100,\n"
         "                     200, 500, ...) as this machine's player, print one line, exit\n"
         "  --leave-after S    with --match: leave the game S seconds after it started\n"
         "  --rematch          with --match: ask the same opponent for a rematch once\n"
         "  --save-replay FILE write each finished game's replay to FILE and print its totals\n"
         "  --replay-worker    replay games sent on stdin (the embedded cloud's verifier)\n"
         "  --seed N           random seed (default: a new one each launch, logged as \"Seed N\")\n"
         "  --seconds S        the longest an autoplayed game lasts (default 600; in a match the\n"
         "                     pilot then lets go)\n"
         "  --version          print the version and where the game's data is read from\n"
         "  --help             this text\n"
         "Keys: Left/Right or A/D steer, Escape goes back. Needs a display; without one run it\n"
         "under xvfb-run, or use --headless.\n";
}

}  // namespace pobo
