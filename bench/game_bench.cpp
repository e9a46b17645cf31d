// Ten minutes of simulated single-player play on the headless backends, restarting after each
// game over. Prints the median and 99th-percentile cost of one frame's game logic plus physics,
// the peak number of live objects and the resident memory after the first minute and at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

#include "app/AppOptions.h"
#include "app/Autoplay.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "game/GameCode.h"
#include "headless/HeadlessWorld.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Button.h"

namespace {

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace

int main() {
  using namespace pobo;
  Log::setStderr(false);
  Prefs::setStore(std::make_shared<MemoryPrefsStore>());
  registerGameComponents();
  HeadlessWorld world({720, 1280, 42});
  world.loadScene(assetsFolder() + "/scene/scene.json");
  startDirectSinglePlayer(world.scene());

  constexpr int kFrames = 10 * 60 * 60;     // ten minutes at 60 frames a second
  std::vector<double> costs(kFrames, 0.0);  // touched up front, so it does not count as growth
  Autoplay pilot(world, 42);
  int games = 1;
  double rssAfterMinute = 0;
  for (int f = 0; f < kFrames; ++f) {
    if (pilot.gameOver() && GameCode::game) {
      GameCode::game->restart->click();
      ++games;
    }
    pilot.steer();
    auto t0 = std::chrono::steady_clock::now();
    world.step(1);
    auto t1 = std::chrono::steady_clock::now();
    pilot.observe();
    costs[static_cast<size_t>(f)] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (f == 60 * 60) rssAfterMinute = residentMiB();
  }
  const double rssEnd = residentMiB();
  std::vector<double> sorted(costs);
  std::sort(sorted.begin(), sorted.end());
  auto pct = [&](double p) {
    return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
  };
  std::printf(
      "frames=%d games=%d frame_ms_median=%.4f frame_ms_p99=%.4f frame_ms_max=%.4f "
      "peak_live_objects=%zu rss_mib_1min=%.1f rss_mib_end=%.1f\n",
      kFrames, games, pct(0.5), pct(0.99), sorted.back(), pilot.stats().peakObjects, rssAfterMinute,
      rssEnd);
  return 0;
}
