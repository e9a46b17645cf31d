#pragma once
// The fixture of the tests that play the whole game in the real window: a data folder of its
// own, the stores and embedded cloud a run of pobo opens (or memory preferences and no cloud),
// frames until something holds, controls found, read and pressed by name, and pictures. The
// pictures go to $POBO_SCREENSHOT_DIR when it is set (the screenshots script sets it to
// docs/screenshots), else to the test's folder.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/AppOptions.h"
#include "app/Settings.h"
#include "platform/log/Log.h"
#include "platform/scene/Vec.h"

namespace pobo {

class CloudSetup;
class DesktopRunner;
class GameObject;

namespace test {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;
  // Skips without a display; a fresh data folder.
  void SetUp() override;
  void TearDown() override;

  // Preferences and stored login from their files in the data folder and the embedded cloud,
  // as runDesktop opens them. Call before startWindow.
  void openStores(const Settings& settings = {});
  // Memory preferences, no stored login, no cloud: the game offline.
  void useMemoryPrefs();
  // English, a hidden window (no vsync) at the phone size.
  static AppOptions windowOptions();
  void startWindow(const AppOptions& options = windowOptions());
  // The window, the cloud and the stores gone, class-wide state back to its start.
  void stop();

  void frames(int n);
  // Frames until pred holds (the cloud answers on worker threads, so real time passes too).
  bool frameUntil(const std::function<bool()>& pred, int seconds = 30);
  // Closes what a new player's first day opens over the menu (the daily reward, the award,
  // the friend's-code question, a board), until the menu stays clear; false when it does not.
  bool closeFirstDay();
  // The same, pressing the back control of a board that a new day opened over the menu.
  bool frameUntilBoardClosed(const std::function<bool()>& pred);

  GameObject* find(const char* name);
  bool shown(const char* name);
  std::string text(const char* name);  // "<none>" without a Text
  // A tap on a control: it must be on the screen, and the frame after it runs.
  void press(const char* name);
  // A mouse press and release at p (game pixels, y up) through the window's events, and the
  // frames that deliver them.
  void tap(Vec2 p);
  bool toasted(const std::string& text) const { return log_.contains("Toast: " + text); }

  // The menu's name card, the dialog filled in and confirmed: the player signs in on the
  // embedded cloud once the start-up found no stored login.
  void signIn(const std::string& name = "Ada Obi", const std::string& email = "ada@example.com",
              const std::string& password = "ada's password");
  // The signed-in player's record in the embedded cloud.
  nlohmann::json record();

  // The next frame, saved as NAME.png; the path written, empty when the save failed.
  std::string shoot(const std::string& name);
  // The same once the toasts shown so far have gone.
  std::string shootClear(const std::string& name);
  // A folder for pictures was asked for.
  static bool picturesWanted();

  std::string dir_, shots_;
  std::unique_ptr<CloudSetup> cloud_;
  std::unique_ptr<DesktopRunner> runner_;
  LogCapture log_;
};

}  // namespace test
}  // namespace pobo
