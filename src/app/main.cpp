// pobo: the game in a window, or headless with --headless.
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppOptionsParse.h"
#include "app/Headless.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "cloud/ReplayCommands.h"
#include "platform/assets/AssetsFolder.h"
#ifdef POBO_HAS_DESKTOP
#include "app/DesktopRunner.h"
#endif

// Library allocations that live until exit (X11, Mesa, fontconfig caches) are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: sanitizer hook
  return "leak:libX11\nleak:libxcb\nleak:libGLX\nleak:libGL\nleak:libEGL\nleak:dri\nleak:"
         "libgallium\nleak:libLLVM\nleak:libfontconfig\nleak:libdbus\nleak:libSDL2-2.0\nleak:"
         "libpulse\nleak:libasound\nleak:libglapi\nleak:libxkbcommon\n";
}

int main(int argc, char** argv) {
  // Skipping argv[0] matters: load() takes the arguments without the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  pobo::Settings settings;
  std::vector<std::string> rest;
  std::string error;
  if (!pobo::Settings::load(args, settings, rest, error)) {
    std::fprintf(stderr, "pobo: %s\n", error.c_str());
    // Bad settings and bad options both exit with 2; a build without a window exits with 1.
    return 2;
  }
  // The option parser takes an argc/argv pair, so the program name goes back in front: one
  // leftover argument gives a count of 2. The pointers refer to the strings in rest, which must
  // stay unchanged until the parser returns.
  std::vector<const char*> restArgv{argv[0]};
  for (auto& a : rest) restArgv.push_back(a.c_str());
  pobo::AppOptions options;
  if (!pobo::parseAppOptions(static_cast<int>(restArgv.size()), restArgv.data(), options, error)) {
    std::fprintf(stderr, "pobo: %s\n", error.c_str());
    return 2;
  }
  // Help is answered after both parsers have succeeded, so a malformed settings file ends the
  // program with 2 even when help was asked for.
  if (options.help) {
    std::fputs(pobo::appUsage().c_str(), stdout);
    std::fputs(pobo::settingsHelp().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\ndata: %s\n", pobo::versionText(), pobo::assetsFolder().c_str());
    return 0;
  }
  // Tested before headless, so the worker mode wins when both are set.
  if (options.replayWorker) return pobo::runReplayWorker();
  if (options.headless) return pobo::runHeadless(options, settings);
#ifdef POBO_HAS_DESKTOP
  return pobo::runDesktop(options, settings);
#else
  std::fprintf(stderr,
               "pobo: this build has no window (built without the desktop front-end); use "
               "--headless --autoplay\n");
  return 1;
#endif
}
