#pragma once
// A headless game on the real scene, with fresh class-wide state and an in-memory prefs store,
// entered through the menus: language panel, Single, opening animation, tutorial hint.
#include <cstdlib>
#include <memory>
#include <string>

#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "headless/HeadlessWorld.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "screens/Strings.h"

namespace pobo::testing {

inline std::string sceneFile() {
  const char* src = std::getenv("POBO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/assets/scene/scene.json";
}

struct GameWorld {
  std::shared_ptr<MemoryPrefsStore> prefs = std::make_shared<MemoryPrefsStore>();
  std::unique_ptr<HeadlessWorld> world;
  bool started = false;  // the tutorial hint waits for the first touch

  explicit GameWorld(uint64_t seed, int w = 720, int h = 1280) {
    resetClassWideState();
    Strings::clear();
    Prefs::setStore(prefs);
    registerGameComponents();
    world = std::make_unique<HeadlessWorld>(HeadlessOptions{w, h, seed});
    world->loadScene(sceneFile());
    startGameScene(world->scene(), AppOptions{});
    started = enterSinglePlayer(world->engine());
  }
  ~GameWorld() {
    world.reset();
    resetClassWideState();
    Prefs::setStore(nullptr);
  }
};

}  // namespace pobo::testing
