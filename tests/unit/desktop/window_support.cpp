/*
 * Runs the real game inside a test, one frame at a time, and lets the test read and work its
 * controls by object name. Stores come first (openStores or useMemoryPrefs), then startWindow,
 * whose runner_ the stepping and lookup helpers use. Each frame advances the game by a fixed 1/60
 * s, while the waiting helpers set their limits by the real clock. After stop() a test can start
 * again in the same data folder.
 */
#include "window_support.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "account/FBHolder.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "cloud/LocalCloud.h"
#include "desktop/DesktopServices.h"
#include "desktop_support.h"
#include "platform/Engine.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "screens/SignInDialog.h"

namespace pobo::test {

WindowTest::WindowTest() = default;
WindowTest::~WindowTest() = default;

void WindowTest::SetUp() {
  // TearDown still runs after a skip, so stop() has to work with no runner and no cloud.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
  dir_ = tempDir();
  // The variable is read only when picturesWanted has found it set, since a std::string cannot be
  // made from a null pointer.
  shots_ = picturesWanted() ? std::getenv("POBO_SCREENSHOT_DIR") : dir_;
  setDataFolder(dir_);
}

void WindowTest::TearDown() {
  stop();
  setDataFolder("");
}

void WindowTest::openStores(const Settings& settings) {
  Prefs::setStore(std::make_shared<SqlitePrefsStore>(SqlitePrefsStore::defaultPath()));
  Credentials::setStore(std::make_shared<FileCredentialStore>(FileCredentialStore::defaultPath()));
  cloud_ = std::make_unique<CloudSetup>(settings);
  cloud_->install();
}

void WindowTest::useMemoryPrefs() {
  resetClassWideState();
  Prefs::setStore(std::make_shared<MemoryPrefsStore>());
}

AppOptions WindowTest::windowOptions() {
  AppOptions o;
  o.language = "english";
  o.screenshotFile = "unused.png";
  return o;
}

void WindowTest::startWindow(const AppOptions& options) {
  // The old window goes before the new one is built; assigning alone would construct the second
  // while the first still existed.
  runner_.reset();
  runner_ = std::make_unique<DesktopRunner>(options);
  ASSERT_TRUE(runner_->start()) << runner_->error();
}

void WindowTest::stop() {
  // The order matters: with the runner gone no more frames run, waitIdle lets pending jobs finish
  // while the cloud they may use still exists, and only then do the cloud and stores go.
  runner_.reset();
  WorkerPool::shared().waitIdle();
  cloud_.reset();
  resetClassWideState();
  Prefs::setStore(nullptr);
  Credentials::setStore(nullptr);
}

void WindowTest::frames(int n) {
  for (int i = 0; i < n; ++i) ASSERT_TRUE(runner_->frame(1.0 / 60));
}

bool WindowTest::frameUntil(const std::function<bool()>& pred, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!runner_->frame(1.0 / 60)) return false;
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool WindowTest::closeFirstDay() {
  // Three rounds with 60 frames (one second of game time) after each, so a dialog that opens late
  // is met by the next round.
  for (int round = 0; round < 3; ++round) {
    if (!frameUntil([&] {
          // press runs a frame of its own, so each name is looked up afresh, and what one press
          // opens can be closed later in the same pass.
          for (const char* close : {"claimDaily", "claimButton", "inviteSkip", "lbBack"})
            if (shown(close)) press(close);
          return shown("multi") && !shown("awardPanel");
        }))
      return false;
    frames(60);
  }
  return true;
}

bool WindowTest::frameUntilBoardClosed(const std::function<bool()>& pred) {
  return frameUntil([&] {
    if (shown("lbPanel")) find("lbBack")->getComponent<Button>()->click();
    // While the board stays up pred is not called, and the next frame tries again.
    return !shown("lbPanel") && pred();
  });
}

GameObject* WindowTest::find(const char* name) {
  return runner_->engine().scene().find(name);
}

bool WindowTest::shown(const char* name) {
  GameObject* o = find(name);
  return o && o->activeInHierarchy();
}

std::string WindowTest::text(const char* name) {
  GameObject* o = find(name);
  Text* t = o ? o->getComponent<Text>() : nullptr;
  return t ? t->text : "<none>";
}

void WindowTest::press(const char* name) {
  SCOPED_TRACE(name);
  ASSERT_TRUE(shown(name)) << name << " is not on the screen";
  find(name)->getComponent<Button>()->click();
  ASSERT_TRUE(runner_->frame(1.0 / 60));
}

void WindowTest::tap(Vec2 p) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = static_cast<int>(p.x);
  // SDL counts y downward from the top: in a window 960 high, p.y = 200 becomes 760.
  e.button.y = static_cast<int>(static_cast<float>(runner_->engine().height()) - p.y);
  SDL_PushEvent(&e);
  // A frame between press and release lets the game see the button held.
  frames(1);
  e.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&e);
  frames(2);
}

void WindowTest::signIn(const std::string& name, const std::string& email,
                        const std::string& password) {
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  press("profileCard");
  SignInDialog* dialog = SignInDialog::current();
  ASSERT_TRUE(dialog && dialog->isOpen());
  press("signInMode");  // a new player makes their account
  dialog->nameField->type(name);
  dialog->emailField->type(email);
  dialog->passwordField->type(password);
  dialog->repeatField->type(password);
  // Returns after one frame without waiting for the cloud's answer; a caller that needs the player
  // signed in must wait with frameUntil.
  press("signInOk");
}

nlohmann::json WindowTest::record() {
  return cloud_->localCloud()->store().read([&](cloud::TreeStore::Reader& r) {
    return r.get({"users", FBHolder::userID});
  });
}

std::string WindowTest::shoot(const std::string& name) {
  if (!runner_->frame(1.0 / 60)) return "";
  const std::string path = shots_ + "/" + name + ".png";
  return runner_->saveScreenshot(path) ? path : "";
}

std::string WindowTest::shootClear(const std::string& name) {
  auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * ToastOverlay::kShowMs);
  // The deadline is real time, twice the showing time of a toast; if some remain then, the picture
  // is taken anyway.
  while (!runner_->toasts().empty() && std::chrono::steady_clock::now() < end) {
    if (!runner_->frame(1.0 / 60)) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return shoot(name);
}

bool WindowTest::picturesWanted() {
  const char* out = std::getenv("POBO_SCREENSHOT_DIR");
  return out && *out;
}

}  // namespace pobo::test
