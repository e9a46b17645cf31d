// Replay verification against the headless game's own speed. Records a few autopiloted games,
// then prints: the headless game's speed (the same frames and input run on a headless engine
// already in its game, in game-minutes per core-second), verification in this process
// (fresh engine, scene, menus and the replay, as a worker does it), and claims through the
// verifier's worker processes with 1 and 4 callers: game-minutes per core-second of the
// workers and the p99 latency of one claim. Built in Release for figures that mean anything.
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/Autoplay.h"
#include "app/ReplayRun.h"
#include "cloud/ReplayVerifier.h"
#include "game/GameCode.h"
#include "game/game_support.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/replay/ReplayRecord.h"

namespace {

using namespace pobo;
using SteadyClock = std::chrono::steady_clock;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double childCpuSeconds() {
  struct rusage ru {};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

ReplayRecord record(uint64_t seed) {
  testing::GameWorld g(seed);
  Autoplay pilot(*g.world, seed);
  while (!pilot.gameOver() && pilot.stats().frames < 60 * 900) pilot.frame();
  return GameCode::lastReplay ? *GameCode::lastReplay : ReplayRecord{};
}

// The frames of a record on a headless engine already in its game: the game alone.
double playFrames(const ReplayRecord& r) {
  testing::GameWorld g(r.seed, r.width, r.height);
  GameCode::game->beginPlayWith(r);
  Engine& e = g.world->engine();
  const double t0 = cpuSeconds();
  for (const auto& f : r.frames) {
    e.input().touches = f.touches;
    e.input().keysDown = f.keys;
    e.frameMicros(f.dtMicros);
  }
  return cpuSeconds() - t0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  Log::setStderr(false);
  std::vector<ReplayRecord> games;
  double minutes = 0;
  for (uint64_t seed : {2, 5, 13, 14}) {
    games.push_back(record(seed));
    minutes += games.back().seconds() / 60;
  }
  std::printf("%zu games, %.1f game-minutes, %.0f bytes a minute compact\n", games.size(), minutes,
              [&] {
                double bytes = 0;
                for (auto& g : games) bytes += static_cast<double>(encodeReplay(g).size());
                return bytes / minutes;
              }());

  double headless = 0;
  for (const auto& g : games) headless += playFrames(g);
  std::printf("headless game:        %8.1f game-minutes per core-second\n", minutes / headless);

  const double t0 = cpuSeconds();
  for (const auto& g : games) {
    ReplayOutcome o = replayGame(g);
    if (!o.ok) std::printf("replay refused: %s\n", o.error.c_str());
  }
  const double inProcess = cpuSeconds() - t0;
  std::printf("verified in process:  %8.1f game-minutes per core-second (%.2fx the game)\n",
              minutes / inProcess, headless / inProcess);

  const std::string worker = argc > 1 ? argv[1] : "";
  if (worker.empty()) {
    std::printf("(pass the pobo-cloud program to measure claims through its workers)\n");
    return 0;
  }
  std::vector<std::string> encoded;
  for (const auto& g : games) encoded.push_back(encodeReplay(g));
  for (int callers : {1, 4}) {
    const double c0 = childCpuSeconds();
    const int rounds = 4;
    std::vector<double> all;
    double wall = 0;
    {
      cloud::ReplayVerifier verifier({worker, "replay-worker"}, static_cast<size_t>(callers), 256);
      std::vector<std::vector<double>> lat(static_cast<size_t>(callers));
      auto start = SteadyClock::now();
      std::vector<std::thread> threads;
      for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
          for (int i = 0; i < rounds; ++i)
            for (const auto& e : encoded) {
              auto t = SteadyClock::now();
              verifier.verify(e);
              lat[static_cast<size_t>(c)].push_back(
                  std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count());
            }
        });
      for (auto& t : threads) t.join();
      wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
      for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    }  // the workers exit here, and their CPU time is counted
    const double done = minutes * rounds * callers;
    const double cpu = childCpuSeconds() - c0;
    std::printf(
        "claims, %d caller(s):  %8.1f game-minutes per worker core-second, %.1f per "
        "wall-second; p50 %.0f ms, p99 %.0f ms per claim\n",
        callers, done / cpu, done / wall, percentile(all, 0.5), percentile(all, 0.99));
  }
  return 0;
}
