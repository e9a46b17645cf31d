#include "app/Headless.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "app/Autoplay.h"
#include "app/CloudSetup.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "app/HeadlessMatch.h"
#include "app/ReplayRun.h"
#include "headless/HeadlessWorld.h"
#include "platform/log/Log.h"
#include "platform/random/Random.h"

namespace pobo {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Frames of game time while the cloud answers in real time: a short real pause between them so
// that a run waiting for an answer does not spin.
void idleFrame(HeadlessWorld& world) {
  world.step(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The start-up of a player who signed in before (country, stored login, cloud sign-in, profile
// load) finishes before the game starts, as a player at the window would wait for it.
void awaitStartup(HeadlessWorld& world, std::chrono::seconds limit) {
  auto end = SteadyClock::now() + limit;
  for (uint64_t frames = 0;; ++frames) {
    FBHolder* fb = FBHolder::current();
    // Waited out in whole seconds of game time: the once-a-second tick then keeps the same
    // phase however long the cloud took, so a seed replays its game frame for frame.
    if ((!fb || fb->startupSettled()) && frames % 60 == 0) return;
    if (SteadyClock::now() > end) {
      Log::error("The start-up did not finish; playing without it");
      return;
    }
    idleFrame(world);
  }
}

// Every database write the game issued has ended, and what their completions hand to the main
// thread has been taken: the run may end.
void awaitWrites(HeadlessWorld& world, const CloudSetup& cloud, std::chrono::seconds limit) {
  auto services = cloud.services();
  if (!services) return;
  // The routines the game over started issue their writes within a few frames (the board
  // uploads wait one frame before their transactions).
  world.step(30);
  auto done = std::make_shared<std::atomic<int>>(0);
  int expected = 0;
  for (const auto& db : {services->mainDatabase, services->leaderboardDatabase}) {
    if (!db) continue;
    ++expected;
    db->whenDone([done] { done->fetch_add(1); });
  }
  auto end = SteadyClock::now() + limit;
  while (done->load() < expected) {
    if (SteadyClock::now() > end) {
      Log::error("The last cloud writes did not finish");
      return;
    }
    idleFrame(world);
  }
  // The game's claims on the backend's book: answered before the run ends (those that are not
  // stay on disk for the next run).
  while (!EconomyClient::waiting().empty() && !FBHolder::userName.empty()) {
    if (SteadyClock::now() > end) {
      Log::info("Claims not answered yet are kept for the next run");
      break;
    }
    idleFrame(world);
  }
  world.step(2);  // the hand-offs posted by the last completions
}

}  // namespace

int runHeadless(const AppOptions& options, const Settings& settings) {
  if (!options.autoplay) {
    std::fprintf(stderr, "pobo: --headless plays only with --autoplay\n");
    return 2;
  }
  Log::setStderr(false);
  // The same player as at the window: data folder, stored login, settings and cloud. Only an
  // ephemeral run keeps everything in memory and stays offline.
  PlayerSetup player;
  if (!options.ephemeral) {
    std::string error;
    if (!player.open(settings, nullptr, error)) {
      std::fprintf(stderr, "pobo: %s\n", error.c_str());
      return 1;
    }
  }
  logSeed(options);
  registerGameComponents();
  HeadlessWorld world({options.width, options.height, options.seed});
  const std::string scene =
      options.sceneFile.empty()
          ? (std::filesystem::path(assetsFolder()) / "scene" / "scene.json").string()
          : options.sceneFile;
  try {
    world.loadScene(scene);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pobo: %s\n", e.what());
    return 1;
  }
  startGameScene(world.scene(), options);
  world.step(1);  // the scene start
  if (player.cloud()) awaitStartup(world, std::chrono::seconds(30));
  // How long the start-up took in frames depends on the machine: the game itself starts on a
  // whole second of engine time, from the seed, so that the seed replays it.
  while (world.engine().frameCount() % 60 != 0) world.step(1);
  Random::seed(options.seed);
  if (options.matchStake > 0) {
    const int code = playHeadlessMatch(world, options);
    // A player who leaves just goes: nothing more is written.
    if (player.cloud() && options.leaveAfter < 0)
      awaitWrites(world, *player.cloud(), std::chrono::seconds(10));
    return code;
  }
  if (!enterSinglePlayer(world.engine())) return 1;
  // Full speed: frames of 1/60 s of game time, no waiting.
  AutoplayStats stats = playOneGame(world, options.seed, options.seconds);
  if (!options.saveReplay.empty()) saveLastReplay(options.saveReplay);
  if (player.cloud()) awaitWrites(world, *player.cloud(), std::chrono::seconds(30));
  std::printf("%s\n", summaryLine(stats).c_str());
  return 0;
}

}  // namespace pobo
