#pragma once
// Starting the game scene the way the app does, playing into a single-player game through the
// menus the way a player would (headless runs, tests, benchmarks), and putting class-wide
// state back between games in one process.
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppOptions.h"

namespace pobo {

class CloudSetup;
class Engine;
class PaymentBridgeClass;
class Scene;
class StoredNotifications;
struct Settings;

// What a run of the game shares with every other run on this machine, the same for the window
// and headless runs: the log file, the preferences and credential stores in the data folder,
// the cloud chosen by the settings (installed for the account code) and the economy's links
// and payment bridge. Open it before the scene loads and keep it until the run ends; closing
// flushes the preferences.
class PlayerSetup {
 public:
  PlayerSetup();
  ~PlayerSetup();
  PlayerSetup(const PlayerSetup&) = delete;
  PlayerSetup& operator=(const PlayerSetup&) = delete;
  // False with a reason when the cloud cannot be set up.
  bool open(const Settings& settings, std::shared_ptr<PaymentBridgeClass> bridge,
            std::string& error);
  CloudSetup* cloud() const { return cloud_.get(); }
  // The scheduled reminders, kept in the preferences store (shown as toasts unless the window
  // finds a desktop notification service).
  const std::shared_ptr<StoredNotifications>& notifications() const { return notifications_; }

 private:
  std::unique_ptr<CloudSetup> cloud_;
  std::shared_ptr<StoredNotifications> notifications_;
};

// After the scene has loaded and before its first frame: what the command line asks of the
// start (--language NAME: start as if NAME were the stored language, without storing it).
// The scene's own start then opens the language panel on a first run, else the main menu.
void startGameScene(Scene& scene, const AppOptions& options);

// From the first screen to a single-player game waiting for its first touch, by frames of
// 1/60 s: the language panel, if it shows, gets `language`; then the Single button; then the
// opening animation runs until the tutorial hint shows. Returns false (with an error line)
// when the hint does not show within maxFrames frames.
bool enterSinglePlayer(Engine& engine, const std::string& language = "english",
                       int maxFrames = 600);

// From the first screen to a 1v1 match being paired: the multi-player menu, its 1v1 entry, the
// bet panel stepped with plus or minus to `stake` (one of the bet table's), then start. False
// with a reason when a step is missing or the table has no such stake.
bool enterOneVOne(Engine& engine, int32_t stake, std::string& error,
                  const std::string& language = "english");

// The same on an engine that has loaded the scene but not run it: what benchmarks use.
void startDirectSinglePlayer(Scene& scene);

// Every class-wide field of the game's classes back to its value at program start.
void resetClassWideState();

}  // namespace pobo
