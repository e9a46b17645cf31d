// The account flow in the real window on the embedded cloud: the main menu asks the player to
// sign in, the dialog signs them in, the menu then shows their name and cash, and the next run
// of the game finds them signed in.

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "platform/Engine.h"
#include "platform/ui/InputField.h"
#include "screens/SignInDialog.h"
#include "window_support.h"

namespace pobo {
namespace {

class SignInWindow : public test::WindowTest {
 protected:
  // One run of the game, as runDesktop does it: stores from their files, the cloud, the window.
  void start() {
    openStores();
    startWindow();
  }
  // As account_<name>_540x960.png among the pictures.
  void shoot(const char* name) {
    const std::string file = std::string("account_") + name + "_540x960";
    ASSERT_FALSE(WindowTest::shoot(file).empty()) << file;
  }
};

TEST_F(SignInWindow, DialogSignsInMenuShowsThePlayerAndARestartFindsThemSignedIn) {
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  EXPECT_EQ(text("profile_name"), "SIGN IN");
  EXPECT_FALSE(shown("cashPanel")) << "cash shows only while signed in";
  shoot("menu_signed_out");

  press("profileCard");
  SignInDialog* dialog = SignInDialog::current();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isOpen());
  EXPECT_TRUE(shown("signInName"));
  dialog->nameField->type("Ada Obi");
  dialog->emailField->type("ada@example.com");
  dialog->passwordField->type("ada's password");
  shoot("signin_dialog");
  press("signInOk");
  ASSERT_TRUE(frameUntil([&] { return text("profile_name") == "ada obi"; }))
      << "name shown: " << text("profile_name");
  EXPECT_FALSE(dialog->isOpen());
  // The new record holds 5 in the cloud, but the balance in play stays what it was.
  EXPECT_EQ(text("cashText"), "0");
  // A new day's step may open yesterday's gem board over the menu; its back control returns.
  ASSERT_TRUE(frameUntil([&] { return log_.contains("Leaderboard is Ready"); }));
  ASSERT_TRUE(frameUntilBoardClosed([&] { return shown("cashPanel"); }));
  shoot("menu_signed_in");

  stop();
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("Already Logged In"); }));
  ASSERT_TRUE(frameUntilBoardClosed(
      [&] { return text("profile_name") == "ada obi" && shown("cashPanel"); }));
  EXPECT_FALSE(SignInDialog::current() && SignInDialog::current()->isOpen())
      << "a returning player is not asked again";
}

}  // namespace
}  // namespace pobo
