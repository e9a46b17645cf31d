// The account flow in the real window on the embedded cloud: the main menu asks the player to
// sign in, the dialog signs them in, the menu then shows their name and cash, and the next run
// of the game finds them signed in.

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "cloud/LocalCloud.h"
#include "platform/Engine.h"
#include "platform/ui/InputField.h"
#include "screens/SignInDialog.h"
#include "screens/Strings.h"
#include "screens/UI.h"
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
  void shoot(const std::string& name) {
    const std::string file = "account_" + name + "_540x960";
    ASSERT_FALSE(WindowTest::shoot(file).empty()) << file;
  }
  // The open form in each language, as account_signin_<form>_<language>: every text object
  // named shows its caption; the passwords typed in again (a change of language keeps them).
  void inEveryLanguage(SignInDialog* dialog, const std::string& form,
                       const std::vector<std::pair<const char*, const char*>>& captions) {
    UI* ui = Multiplayer::ui;
    ASSERT_NE(ui, nullptr);
    for (const std::string& language : Strings::languageNames()) {
      SCOPED_TRACE(language);
      ui->setLanguage(language);
      ASSERT_TRUE(runner_->frame(1.0 / 60));
      for (const auto& [object, key] : captions)
        EXPECT_EQ(text(object), Strings::caption(language, key)) << object;
      dialog->passwordField->text = "a password";
      dialog->repeatField->text = "a password";
      shoot("signin_" + form + "_" + language);
    }
    ui->setLanguage("english");
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    dialog->passwordField->text = dialog->repeatField->text = "";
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
  // A new player makes their account: the password twice, in every language.
  press("signInMode");
  EXPECT_TRUE(shown("signInRepeat"));
  inEveryLanguage(dialog, "new_account",
                  {{"signInTitle", "newAccountText"},
                   {"signInRepeatLabel", "repeatPasswordLabel"},
                   {"signInOkText", "createAccountText"},
                   {"signInModeText", "haveAccountText"}});
  dialog->passwordField->type("ada's password");
  dialog->repeatField->type("ada's password");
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

// The operator's one-time password opens the account once: the dialog asks for a new password,
// twice, in every language.
TEST_F(SignInWindow, AOneTimePasswordAsksForANewOne) {
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  auto& identity = cloud_->localCloud()->identity();
  ASSERT_EQ(identity.signUp("Bo Lee", "bo@example.com", "long forgotten", 0).status,
            cloud::Identity::Login::Status::Ok);
  auto once = identity.setOneTimePassword("bo@example.com");
  ASSERT_TRUE(once);
  press("profileCard");
  SignInDialog* dialog = SignInDialog::current();
  ASSERT_TRUE(dialog && dialog->isOpen());
  dialog->nameField->type("Bo Lee");
  dialog->emailField->type("bo@example.com");
  dialog->passwordField->type(*once);
  press("signInOk");
  ASSERT_TRUE(frameUntil([&] { return dialog->form() == SignInDialog::Form::NewPassword; }));
  inEveryLanguage(dialog, "new_password",
                  {{"signInTitle", "newPasswordTitle"},
                   {"signInPasswordLabel", "newPasswordLabel"},
                   {"signInOkText", "signInText"}});
  dialog->passwordField->type("bo's own");
  dialog->repeatField->type("bo's own");
  press("signInOk");
  ASSERT_TRUE(frameUntil([&] { return text("profile_name") == "bo lee"; }))
      << "name shown: " << text("profile_name");
}

}  // namespace
}  // namespace pobo
