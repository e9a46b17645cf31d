// Start-up to the first frame: the game's window (memory preferences, no cloud, the menu) from
// main() to its first presented frame, against an empty SDL window (bench_empty_window) timed
// the same way, each in fresh processes, with SDL's default and software renderers. Prints the
// medians over the runs and their ratio (goal: the game within 1.5x the empty window).
// Run under a display: xvfb-run -a build/release/bench/bench_startup_bench [runs].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "app/DesktopRunner.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"

namespace {

using namespace pobo;

int child(const char* renderer) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::strcmp(renderer, "software") == 0) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  Log::setStderr(false);
  setDataFolder((std::filesystem::temp_directory_path() / "pobo_startup_bench").string());
  Prefs::setStore(std::make_shared<MemoryPrefsStore>());
  AppOptions o;
  o.width = 540;
  o.height = 960;
  o.language = "english";
  o.screenshotFile = "unused.png";  // hidden window, no vsync, as the empty window
  DesktopRunner runner(o);
  if (!runner.start()) {
    std::fprintf(stderr, "cannot start: %s\n", runner.error().c_str());
    return 1;
  }
  runner.frame(1.0 / 60);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.2f\n", ms);
  std::fflush(stdout);
  return 0;
}

double median(const std::string& command, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    char line[64] = {};
    if (p && std::fgets(line, sizeof line, p.get())) ms.push_back(std::atof(line));
  }
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--child") == 0) return child(argv[2]);
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
  std::printf("start-up to the first frame, median of %d fresh processes (ms), on %u cores\n", runs,
              std::thread::hardware_concurrency());
  std::printf("%-10s %-10s %-14s %s\n", "renderer", "game", "empty window", "ratio (goal 1.5x)");
  for (const char* renderer : {"default", "software"}) {
    const double game =
        median(std::string(argv[0]) + " --child " + renderer + " 2>/dev/null", runs);
    const double empty =
        median(std::string(POBO_EMPTY_WINDOW_EXE) + " " + renderer + " 2>/dev/null", runs);
    std::printf("%-10s %-10.1f %-14.1f %.2fx\n", renderer, game, empty,
                empty > 0 ? game / empty : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
