// The account flow in the real window on the embedded cloud: the main menu asks the player to
// sign in, the dialog signs them in, the menu then shows their name and cash, and the next run
// of the game finds them signed in.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "desktop_support.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "screens/SignInDialog.h"

namespace pobo {
namespace {

class SignInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    dir_ = test::tempDir();
    setDataFolder(dir_);
  }
  void TearDown() override {
    stop();
    setDataFolder("");
  }

  // One run of the game, as runDesktop does it: stores from their files, the cloud, the window.
  void start() {
    Prefs::setStore(std::make_shared<SqlitePrefsStore>(SqlitePrefsStore::defaultPath()));
    Credentials::setStore(
        std::make_shared<FileCredentialStore>(FileCredentialStore::defaultPath()));
    cloud_ = std::make_unique<CloudSetup>(Settings{});
    cloud_->install();
    AppOptions o;
    o.language = "english";
    o.screenshotFile = "unused.png";
    runner_ = std::make_unique<DesktopRunner>(o);
    ASSERT_TRUE(runner_->start()) << runner_->error();
  }
  void stop() {
    runner_.reset();
    WorkerPool::shared().waitIdle();
    cloud_.reset();
    resetClassWideState();
    Prefs::setStore(nullptr);
    Credentials::setStore(nullptr);
  }
  // Frames until pred holds (the cloud answers on worker threads, so real time passes too).
  bool frameUntil(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (!runner_->frame(1.0 / 60)) return false;
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  GameObject* find(const char* name) { return runner_->engine().scene().find(name); }
  bool shown(const char* name) {
    GameObject* o = find(name);
    return o && o->activeInHierarchy();
  }
  std::string text(const char* name) {
    GameObject* o = find(name);
    Text* t = o ? o->getComponent<Text>() : nullptr;
    return t ? t->text : "<none>";
  }
  // Into $POBO_SCREENSHOT_DIR as account_<name>_540x960.png when it is set (scripts/screenshots).
  void shoot(const char* name) {
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    const char* shots = std::getenv("POBO_SCREENSHOT_DIR");
    std::string file = shots && *shots ? std::string(shots) + "/account_" + name + "_540x960.png"
                                       : dir_ + "/" + name + ".png";
    ASSERT_TRUE(runner_->saveScreenshot(file));
  }

  std::string dir_;
  std::unique_ptr<CloudSetup> cloud_;
  std::unique_ptr<DesktopRunner> runner_;
  LogCapture log_;
};

TEST_F(SignInWindow, DialogSignsInMenuShowsThePlayerAndARestartFindsThemSignedIn) {
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  EXPECT_EQ(text("profile_name"), "SIGN IN");
  EXPECT_FALSE(shown("cashPanel")) << "cash shows only while signed in";
  shoot("menu_signed_out");

  find("profileCard")->getComponent<Button>()->click();
  SignInDialog* dialog = SignInDialog::current();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isOpen());
  EXPECT_TRUE(shown("signInName"));
  dialog->nameField->type("Ada Obi");
  dialog->emailField->type("ada@example.com");
  dialog->passwordField->type("ada's password");
  shoot("signin_dialog");
  find("signInOk")->getComponent<Button>()->click();
  ASSERT_TRUE(frameUntil([&] { return text("profile_name") == "ada obi"; }))
      << "name shown: " << text("profile_name");
  EXPECT_FALSE(dialog->isOpen());
  // The new record holds 5 in the cloud, but the balance in play stays what it was.
  EXPECT_EQ(text("cashText"), "0");
  // A new day's step may open yesterday's gem board over the menu; its back control returns.
  ASSERT_TRUE(frameUntil([&] { return log_.contains("Leaderboard is Ready"); }));
  ASSERT_TRUE(frameUntil([&] {
    if (shown("lbPanel")) find("lbBack")->getComponent<Button>()->click();
    return shown("cashPanel") && !shown("lbPanel");
  }));
  shoot("menu_signed_in");

  stop();
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("Already Logged In"); }));
  ASSERT_TRUE(frameUntil([&] {
    if (shown("lbPanel")) find("lbBack")->getComponent<Button>()->click();
    return text("profile_name") == "ada obi" && shown("cashPanel");
  }));
  EXPECT_FALSE(SignInDialog::current() && SignInDialog::current()->isOpen())
      << "a returning player is not asked again";
}

}  // namespace
}  // namespace pobo
