#include "app/GameStart.h"

#include <exception>

#include "app/CloudSetup.h"
#include "app/EconomyRegistry.h"
#include "app/Settings.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/services/StoredNotifications.h"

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

PlayerSetup::PlayerSetup() = default;

PlayerSetup::~PlayerSetup() {
  if (notifications_) LocalNotifications::setBackend(nullptr);
  if (cloud_) Prefs::store().flush();
}

bool PlayerSetup::open(const Settings& settings, std::shared_ptr<PaymentBridgeClass> bridge,
                       std::string& error) {
  Log::openFile(dataFolder() + "/pobo.log");
  auto prefs = std::make_shared<SqlitePrefsStore>(SqlitePrefsStore::defaultPath());
  Prefs::setStore(prefs);
  notifications_ = std::make_shared<StoredNotifications>(prefs);
  LocalNotifications::setBackend(notifications_);
  Credentials::setStore(std::make_shared<FileCredentialStore>(FileCredentialStore::defaultPath()));
  Log::info(settings.describe());
  try {
    cloud_ = std::make_unique<CloudSetup>(settings);
    cloud_->install();
  } catch (const std::exception& e) {
    error = std::string("the cloud could not be set up: ") + e.what();
    return false;
  }
  installEconomyServices(settings, std::move(bridge));
  return true;
}

namespace {

// --show-reward: opens the award panel or the daily-reward panel in the first frame after the
// scene started, then goes.
class ShowRewardAtStart : public Behaviour<ShowRewardAtStart> {
 public:
  ShowRewardAtStart() = default;
  explicit ShowRewardAtStart(std::string what) : what_(std::move(what)) {}
  void update() override {
    GameCode* game = GameCode::game;
    if (!game || !Multiplayer::ui) return;
    const auto colon = what_.find(':');
    const std::string kind = what_.substr(0, colon);
    const int n = std::stoi(what_.substr(colon + 1));
    if (kind == "gems") game->giveGem(n, true);
    if (kind == "cash") game->giveCash(n, " from Daily Reward");
    if (kind == "day") {
      FBHolder::rewardDay = n;
      game->giveDailyReward();
    }
    scene().destroy(&gameObject());
  }

 private:
  std::string what_;
};

}  // namespace

void startGameScene(Scene& scene, const AppOptions& options) {
  UI::startLanguage = options.language;
  if (!options.showReward.empty())
    scene.create("ShowRewardAtStart").addComponent<ShowRewardAtStart>(options.showReward);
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
