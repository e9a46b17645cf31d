#include "app/Headless.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/Autoplay.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "headless/HeadlessWorld.h"
#include "platform/log/Log.h"

namespace pobo {

int runHeadless(const AppOptions& options) {
  if (!options.autoplay) {
    std::fprintf(stderr, "pobo: --headless plays only with --autoplay\n");
    return 2;
  }
  Log::setStderr(false);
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
  if (!enterSinglePlayer(world.engine())) return 1;
  // Full speed: frames of 1/60 s of game time, no waiting.
  AutoplayStats stats = playOneGame(world, options.seed, options.seconds);
  std::printf("%s\n", summaryLine(stats).c_str());
  return 0;
}

}  // namespace pobo
