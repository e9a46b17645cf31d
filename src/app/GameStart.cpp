#include "app/GameStart.h"

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

void startDirectSinglePlayer(Scene& scene) {
  UI* ui = scene.findComponent<UI>();
  GameCode* game = scene.findComponent<GameCode>();
  if (!ui || !game) {
    Log::error("The scene has no game screen");
    return;
  }
  Multiplayer::type = Multiplayer::GameType::Single;
  Multiplayer::connection = Multiplayer::Connection::Offline;
  if (Strings::gameTut.empty()) {
    std::string language = Prefs::getString("language");
    if (!Strings::setLanguage(language)) Strings::setLanguage("english");
  }
  game->checkIfOnline();
  // What the single-player start and its opening animation leave behind.
  if (ui->menuPanel) ui->menuPanel->setActive(false);
  if (ui->UIPanel2) ui->UIPanel2->setActive(false);
  ui->UIPanel->setActive(true);
  Log::info("Starting Single");
  ui->tutorialPanel->setActive(true);
  ui->tutText->text = Strings::gameTut;
  GameCode::adInterval += 1;
  Log::info("(Test) Ad Interval:" + std::to_string(GameCode::adInterval));
}

void resetClassWideState() {
  GameCode::resetClassState();
  PlatformPhysics::resetClassState();
  SpikePhysics::speed = 0;
  PlayerPhysics::resetClassState();
  Player2Physics::X = Player2Physics::Y = 0;
  UI::resetClassState();
  Multiplayer::resetClassState();
  FBHolder::resetClassState();
  RoyalRumbleScript::resetClassState();
}

}  // namespace pobo
