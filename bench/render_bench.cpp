// What a frame of the windowed game costs: the main menu, a single-player game in play and the
// game-over panel, each drawn uncapped (no vsync, hidden window) at 720x1280, 1080x1920 (the
// design's shape at a phone's width) and 1080x2340 (taller than the design),
// with SDL's software renderer and with the default one. Prints the median and the 99th
// percentile of the whole frame (events, engine frame, drawing, present) over 600 frames.
// Run under a display (xvfb-run -a -s "-screen 0 1200x2400x24"
// build/release/bench/bench_render_bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "account/Multiplayer.h"
#include "app/DesktopRunner.h"
#include "desktop/DesktopServices.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "screens/UI.h"

namespace {

using namespace pobo;

enum class Shot { Menu, Play, GameOver };
const char* nameOf(Shot s) {
  return s == Shot::Menu ? "main menu" : s == Shot::Play ? "game in play" : "game over";
}

struct Figures {
  double median = 0, p99 = 0;
};

Figures measure(Shot shot, int w, int h, bool software, int frames) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, software ? "software" : "");
  Prefs::setStore(std::make_shared<MemoryPrefsStore>());
  AppOptions o;
  o.width = w;
  o.height = h;
  o.language = "english";
  o.screenshotFile = "unused.png";  // hidden window, no vsync: uncapped
  o.play = shot != Shot::Menu;
  DesktopRunner runner(o);
  Figures f;
  if (!runner.start()) {
    std::fprintf(stderr, "cannot start: %s\n", runner.error().c_str());
    return f;
  }
  if (shot == Shot::GameOver && GameCode::game) {
    GameCode::game->gameOver();
    runner.frame(1.0 / 60);
    if (UI* ui = Multiplayer::ui) ui->ratePanel->setActive(false);  // the panel itself
  }
  for (int i = 0; i < 30; ++i) runner.frame(1.0 / 60);  // warm caches
  while (!runner.toasts().shown().empty()) {  // the start-up toast ("No Internet Connection")
    SDL_Delay(100);
    runner.frame(1.0 / 60);
  }
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    if (shot == Shot::Play && GameCode::game && !GameCode::running &&
        Multiplayer::ui->gameOverPanel->activeSelf())
      GameCode::game->restart->click();  // keep a game in play
    auto t0 = std::chrono::steady_clock::now();
    runner.frame(1.0 / 60);
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  return f;
}

}  // namespace

// Arguments: frames per case (600), and "software" or "default" to measure one renderer only.
int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 600;
  std::string only = argc > 2 ? argv[2] : "";
  Log::setStderr(false);
  auto dir = std::filesystem::temp_directory_path() / "pobo_render_bench";
  std::filesystem::create_directories(dir);
  setDataFolder(dir.string());
  std::printf("frame cost over %d uncapped frames (ms): median / p99, on %u cores\n", frames,
              std::thread::hardware_concurrency());
  std::printf("%-13s %-10s %-18s %-18s\n", "screen", "size", "software", "default");
  for (Shot shot : {Shot::Menu, Shot::Play, Shot::GameOver}) {
    Figures designSw, tallSw;
    for (auto [w, h] : {std::pair{720, 1280}, std::pair{1080, 1920}, std::pair{1080, 2340}}) {
      Figures sw = only == "default" ? Figures{} : measure(shot, w, h, true, frames);
      Figures hw = only == "software" ? Figures{} : measure(shot, w, h, false, frames);
      if (w == 1080) (h == 1920 ? designSw : tallSw) = sw;
      char size[32];
      std::snprintf(size, sizeof size, "%dx%d", w, h);
      std::printf("%-13s %-10s %6.2f / %6.2f    %6.2f / %6.2f\n", nameOf(shot), size, sw.median,
                  sw.p99, hw.median, hw.p99);
      std::fflush(stdout);
    }
    if (designSw.median > 0)
      std::printf("%-13s software 1080x2340 / 1080x1920: %.2fx (goal: within 1.5x)\n", nameOf(shot),
                  tallSw.median / designSw.median);
  }
  return 0;
}
