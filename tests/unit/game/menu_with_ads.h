#pragma once
// The real scene on its main menu (English), with house ads on the test's clock: frames run
// as the desktop runs them, a card holding the game still while the ads' clock goes on.
#include <memory>

#include "account/Multiplayer.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "game/GameCode.h"
#include "game/game_support.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingAds.h"
#include "headless/RecordingServices.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo::testing {

struct MenuWithAds {
  std::shared_ptr<MemoryPrefsStore> prefs = std::make_shared<MemoryPrefsStore>();
  RecordingServicesGuard services;
  std::unique_ptr<AdsGuard> ads;  // before the scene: GameCode subscribes when enabled
  std::unique_ptr<HeadlessWorld> world;
  UI* ui = nullptr;
  GameCode* game = nullptr;

  MenuWithAds(HouseAdSettings adSettings, uint64_t seed) {
    resetClassWideState();
    Strings::clear();
    Prefs::setStore(prefs);
    registerGameComponents();
    ads = std::make_unique<AdsGuard>(std::move(adSettings));
    world = std::make_unique<HeadlessWorld>(HeadlessOptions{720, 1280, seed});
    world->loadScene(sceneFile());
    startGameScene(world->scene(), AppOptions{});
    frames(1);
    ui = Multiplayer::ui;
    game = GameCode::game;
    if (ui->languagePanel->activeSelf()) ui->setLanguage("english");
  }
  ~MenuWithAds() {
    world.reset();
    ads.reset();
    resetClassWideState();
    Prefs::setStore(nullptr);
  }
  RecordingAds& house() { return **ads; }
  void frames(int n, double dt = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) {
      if (!house().card()) world->step(1, dt);
      house().advance(dt);
    }
  }
};

}  // namespace pobo::testing
