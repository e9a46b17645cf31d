/*
 * Prepares the process-wide services a run depends on, drives the menus from code and puts static
 * state back afterwards. PlayerSetup installs the stores and the cloud first, since the scene's
 * code reaches them through static access points. The two enter functions share one route to the
 * main menu, then click real buttons and run fixed frames between them, so they pass through the
 * same handlers as a player. Failures come back as false with a log line or a reason.
 */
#include "app/GameStart.h"

#include <algorithm>
#include <exception>

#include "app/CloudSetup.h"
#include "app/EconomyRegistry.h"
#include "app/Settings.h"
#include "platform/input/ControllerNotices.h"
#include "platform/input/KeyBindings.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/services/StoredNotifications.h"

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/UserProfile.h"
#include "competitions/HttpUtil.h"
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

// Defined here because the header only declares CloudSetup, and destroying the unique_ptr needs
// the complete type.
PlayerSetup::PlayerSetup() = default;

PlayerSetup::~PlayerSetup() {
  // The static backend is cleared before the member goes. open() sets notifications_ before the
  // cloud, so this also runs after a failed open.
  if (notifications_) LocalNotifications::setBackend(nullptr);
  if (cloud_) Prefs::store().flush();
}

bool PlayerSetup::open(const Settings& settings, std::shared_ptr<PaymentBridgeClass> bridge,
                       std::string& error) {
  // Opened first so that the settings line logged below has a file to go to.
  Log::openFile(dataFolder() + "/pobo.log");
  auto prefs = std::make_shared<SqlitePrefsStore>(SqlitePrefsStore::defaultPath());
  Prefs::setStore(prefs);
  // Shares the store just installed in Prefs, so reminders and preferences go through one object.
  notifications_ = std::make_shared<StoredNotifications>(prefs);
  LocalNotifications::setBackend(notifications_);
  Credentials::setStore(std::make_shared<FileCredentialStore>(FileCredentialStore::defaultPath()));
  Log::info(settings.describe());
  // A throw from the constructor or from install() becomes the caller's error text, and the
  // economy services are then not installed.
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
    // Tries again on each update until both the game and the screen controller exist.
    if (!game || !Multiplayer::ui) return;
    // "gems:50" splits into the kind "gems" and n = 50.
    const auto colon = what_.find(':');
    const std::string kind = what_.substr(0, colon);
    const int n = std::stoi(what_.substr(colon + 1));
    if (kind == "gems") game->giveGem(n, true);
    if (kind == "cash") game->giveCash(n, " from Daily Reward");
    if (kind == "day") {
      // Set before the call because giveDailyReward takes no argument.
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

namespace {

void menuFrame(Engine& engine) {
  // Leftover touches are dropped so that only the clicks made in code act on the menus.
  engine.input().touches.clear();
  engine.frame(1.0 / 60.0);
}

// The scene's first frame, then the main menu (the language panel, if it shows, gets
// `language`): the screen controller, or null with an error line.
UI* reachMainMenu(Engine& engine, const std::string& language) {
  if (!engine.scene().isAwake()) {
    Log::error("No scene to play");
    return nullptr;
  }
  menuFrame(engine);  // scene start
  UI* ui = Multiplayer::ui;
  if (!ui || !engine.scene().findComponent<GameCode>()) {
    Log::error("The scene has no game screen");
    return nullptr;
  }
  if (ui->languagePanel->activeSelf()) ui->setLanguage(language);
  return ui;
}

}  // namespace

bool enterSinglePlayer(Engine& engine, const std::string& language, int maxFrames) {
  UI* ui = reachMainMenu(engine, language);
  if (!ui) return false;
  ui->single->click();
  for (int i = 0; i < maxFrames; ++i) {
    // Tested before each frame. The hint alone is not enough: startingGame must have cleared too.
    // The default 600 frames are ten seconds of game time.
    if (ui->tutorialPanel->activeSelf() && !ui->startingGame) return true;
    menuFrame(engine);
  }
  Log::error("The single-player game did not start");
  return false;
}

bool enterOneVOne(Engine& engine, int32_t stake, std::string& error, const std::string& language) {
  UI* ui = reachMainMenu(engine, language);
  if (!ui) {
    error = "the scene has no menus";
    return false;
  }
  // Checked up front, since stepping could never land on a stake the table lacks.
  if (std::find(ui->amounts.begin(), ui->amounts.end(), stake) == ui->amounts.end()) {
    error = "the bet table has no stake " + std::to_string(stake) + " (it has";
    for (int32_t a : ui->amounts) error += " " + std::to_string(a);
    error += ")";
    return false;
  }
  // A few frames between presses, as a player's hand needs them.
  auto press = [&engine](Button* button) {
    button->click();
    for (int i = 0; i < 10; ++i) menuFrame(engine);
  };
  // Found before any menu button is pressed, so a missing entry fails without leaving the main
  // menu.
  GameObject* entry = engine.scene().find("oneVOneButton");
  Button* oneVOne = entry ? entry->getComponent<Button>() : nullptr;
  if (!oneVOne) {
    error = "the multi-player menu has no 1v1 entry";
    return false;
  }
  press(ui->multi);
  press(oneVOne);
  if (!ui->OneVOnePanel->activeSelf()) {
    error = "the 1v1 entry did not open the bet panel";
    return false;
  }
  // The bet table is walked one step a press, the way the panel offers it.
  for (size_t presses = 0; Multiplayer::stake != stake; ++presses) {
    // Bounds the walk if the buttons stop moving the stake: with five amounts, six presses are
    // allowed before it gives up.
    if (presses > ui->amounts.size()) {
      error = "the bet panel did not reach the stake " + std::to_string(stake);
      return false;
    }
    // The direction is chosen afresh each time: from 50 towards 200 it presses plus.
    press(Multiplayer::stake < stake ? ui->plus : ui->minus);
  }
  Log::info("Betting " + std::to_string(stake) + " in a 1v1 match");
  press(ui->startButton);
  return true;
}

void startDirectSinglePlayer(Scene& scene) {
  if (Engine* engine = scene.engine())
    enterSinglePlayer(*engine);
  else
    Log::error("The scene has no engine");
}

void resetClassWideState() {
  // Statics outlive a scene, so a new static field in a game class needs its reset reachable from
  // here, or the next game in the process inherits it.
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
  // The backend connection holds the transport and its threads: dropped here, its requests
  // end now rather than while the process exits.
  HttpUtil::configure(nullptr);
  KeyBindings::forget();
  ControllerNotices::take();
}

}  // namespace pobo
