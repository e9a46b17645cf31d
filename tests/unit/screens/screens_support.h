#pragma once
// The real scene on the headless backends, started the way the app starts it, with a prefs
// store the test may keep across "restarts" and recording toasts and quit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/Multiplayer.h"
#include "app/AppOptions.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "game/GameCode.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingServices.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo::testing {

inline std::string realScene() {
  return assetsFolder() + "/scene/scene.json";
}

// One program run: fresh class-wide state, the scene loaded, not yet started (no frame run).
struct ScreensWorld {
  std::shared_ptr<MemoryPrefsStore> prefs;
  RecordingServicesGuard services;
  std::unique_ptr<HeadlessWorld> world;

  explicit ScreensWorld(std::shared_ptr<MemoryPrefsStore> store = nullptr, int w = 720,
                        int h = 1280, const AppOptions& options = {})
      : prefs(store ? std::move(store) : std::make_shared<MemoryPrefsStore>()) {
    Log::setStderr(false);
    resetClassWideState();
    Strings::clear();
    Prefs::setStore(prefs);
    registerGameComponents();
    world = std::make_unique<HeadlessWorld>(HeadlessOptions{w, h, 7});
    world->loadScene(realScene());
    startGameScene(world->scene(), options);
  }
  ~ScreensWorld() {
    world.reset();
    resetClassWideState();
    Strings::clear();
    Prefs::setStore(nullptr);
    Log::setStderr(true);
  }

  Scene& scene() { return world->scene(); }
  UI& ui() { return *Multiplayer::ui; }
  GameCode& game() { return *GameCode::game; }
  // The scene start runs in the first frame; what it toasts (here "No Internet Connection":
  // these worlds have no cloud) is kept apart so tests see only what they caused.
  std::vector<std::string> startupToasts;
  bool started = false;
  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      world->step(1);
      if (started) continue;
      started = true;
      startupToasts = services->toasts->texts();
      services->toasts->clear();
    }
  }
  // Clicks the button on the named object, as a tap on it would.
  void click(const std::string& name) {
    GameObject* o = scene().find(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_NE(o->getComponent<Button>(), nullptr) << name;
    o->getComponent<Button>()->click();
  }
  std::vector<std::string> toasts() { return services->toasts->texts(); }
  // From the scene start into a running single-player game (the first touch ends the hint).
  void play() {
    ASSERT_TRUE(enterSinglePlayer(world->engine(), "english"));
    started = true;
    world->touchDown(100, 600);
    step();
    world->touchUp();
    step();
    ASSERT_TRUE(GameCode::running);
  }
};

}  // namespace pobo::testing
