#pragma once
// The in-game sign-in dialog (assets/scene/signin.json): the social login asks the player
// through it. With the local login it takes a display name, an e-mail address and a password,
// checked before they are sent; its new-account form asks for the password twice, and after
// a one-time password it asks for a new password twice. With the device login it shows the
// code, the address where it is entered, and a control that opens that address in the
// browser. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "platform/scene/Component.h"
#include "platform/services/SocialLogin.h"

namespace pobo {

class InputField;
class Text;

class SignInDialog : public Behaviour<SignInDialog>, public SignInPrompt {
 public:
  GameObject* panel = nullptr;        // the whole dialog, hidden while no login asks
  GameObject* localGroup = nullptr;   // name, e-mail and password fields
  GameObject* deviceGroup = nullptr;  // code, address, open-browser control
  GameObject* okButton = nullptr;
  InputField* nameField = nullptr;
  InputField* emailField = nullptr;
  InputField* passwordField = nullptr;
  InputField* repeatField = nullptr;  // the password again (new account, new password)
  GameObject* nameRow = nullptr;
  GameObject* emailRow = nullptr;
  GameObject* repeatRow = nullptr;
  GameObject* modeButton = nullptr;  // switches between signing in and a new account
  Text* passwordLabel = nullptr;
  Text* titleText = nullptr;
  Text* okText = nullptr;
  Text* modeText = nullptr;
  Text* problemText = nullptr;
  Text* codeText = nullptr;
  Text* addressText = nullptr;

  void configure(const ComponentConfig& cfg) override;
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;
  ~SignInDialog() override;

  // SignInPrompt
  void askIdentity(std::function<void(std::optional<SignInEntry>)> done) override;
  void showDeviceCode(const std::string& userCode, const std::string& verificationUri,
                      std::function<void()> cancel) override;
  void askNewPassword(std::function<void(std::optional<std::string>)> done) override;
  void showProblem(const std::string& text) override;
  void closePrompt() override;

  // The dialog's controls.
  void submit();
  void cancel();
  void toggleNewAccount();
  void openBrowser();

  bool isOpen() const;
  enum class Form { SignIn, NewAccount, NewPassword };
  Form form() const { return form_; }
  // The dialog of the running scene, if any.
  static SignInDialog* current() { return current_; }

 private:
  void detach();
  void showForm(Form form);
  Form form_ = Form::SignIn;
  std::function<void(std::optional<std::string>)> newPasswordDone_;
  static inline SignInDialog* current_ = nullptr;
  std::function<void(std::optional<SignInEntry>)> identityDone_;
  std::function<void()> deviceCancel_;
  std::string browserUrl_;
  bool attached_ = false;
};

}  // namespace pobo
