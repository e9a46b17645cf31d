#pragma once
// A headless game on the real scene, with fresh class-wide state and an in-memory prefs store,
// entered through the menus: language panel, Single, opening animation, tutorial hint.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/PlatformPhysics.h"
#include "game/SpikePhysics.h"
#include "headless/HeadlessWorld.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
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

// Components T on the stage's objects, which sit at the top of the scene (the opening pose,
// the first player body) or right under the object tagged "Panel". Whole games check every
// frame, so they look only there rather than walk the whole scene.
template <class T>
std::vector<T*> stageComponents(const Scene& scene) {
  std::vector<T*> out;
  auto look = [&](GameObject& o) {
    if (o.destroyPending()) return;
    if (T* c = o.getComponent<T>()) out.push_back(c);
  };
  for (const auto& root : scene.roots()) {
    look(*root);
    if (root->tag == "Panel")
      for (const auto& child : root->children()) look(*child);
  }
  return out;
}

// The listed kind a stage object was made from ("spikes", "breakPlatform", "platform"); ""
// for an object that is no platform (a blade).
inline std::string stageKind(const GameObject& o) {
  if (o.getComponent<PlatformPhysics>() == nullptr) return "";
  if (o.getComponent<SpikePhysics>()) return "spikes";
  if (o.getComponent<BreakablePlatformPhysics>()) return "breakPlatform";
  return "platform";
}

}  // namespace pobo::testing
