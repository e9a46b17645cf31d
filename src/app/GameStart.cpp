#include "app/GameStart.h"

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/UserProfile.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "game/SpinScript.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "screens/UI.h"

namespace pobo {

void startGameScene(Scene&, const AppOptions& options) {
  UI::startLanguage = options.language;
}

bool enterSinglePlayer(Engine& engine, const std::string& language, int maxFrames) {
  Scene& scene = engine.scene();
  auto frame = [&engine] {
    engine.input().touches.clear();
    engine.frame(1.0 / 60.0);
  };
  if (!engine.scene().isAwake()) {
    Log::error("No scene to play");
    return false;
  }
  frame();  // scene start
  UI* ui = Multiplayer::ui;
  if (!ui || !scene.findComponent<GameCode>()) {
    Log::error("The scene has no game screen");
    return false;
  }
  if (ui->languagePanel->activeSelf()) ui->setLanguage(language);
  ui->single->click();
  for (int i = 0; i < maxFrames; ++i) {
    if (ui->tutorialPanel->activeSelf() && !ui->startingGame) return true;
    frame();
  }
  Log::error("The single-player game did not start");
  return false;
}

void startDirectSinglePlayer(Scene& scene) {
  if (Engine* engine = scene.engine())
    enterSinglePlayer(*engine);
  else
    Log::error("The scene has no engine");
}

void resetClassWideState() {
  GameCode::resetClassState();
  PlatformPhysics::resetClassState();
  SpikePhysics::speed = 0;
  SpinScript::resetClassState();
  PlayerPhysics::resetClassState();
  Player2Physics::X = Player2Physics::Y = 0;
  UI::resetClassState();
  Multiplayer::resetClassState();
  FBHolder::resetClassState();
  RoyalRumbleScript::resetClassState();
  UserProfile::resetClassState();
}

}  // namespace pobo
