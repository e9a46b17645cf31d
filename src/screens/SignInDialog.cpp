/*
 * Puts the sign-in questions to the player in one shared panel: identity, new password, or a
 * device code to enter in a browser. Each question stores its callback and clears the other two,
 * so at most one is pending, and which one is set decides what submit() and cancel() do. Callbacks
 * are moved out of their members before they are called, so a callback may ask the next question
 * straight away. From start() until detach() the dialog is registered as the prompt of the social
 * service, which holds a plain pointer to it.
 */
#include "screens/SignInDialog.h"

#include "account/AccountServices.h"
#include "account/LocalSignIn.h"
#include "platform/http/Http.h"
#include "platform/input/Input.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/services/Browser.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"

namespace pobo {
namespace {

template <class T>
T* element(const ComponentConfig& cfg, const std::string& key) {
  // Looks the component up as the scene is configured, so a wrong reference is reported with its
  // key and not at the first click.
  GameObject* o = cfg.ref(key);
  T* t = o->getComponent<T>();
  if (!t) throw SceneError("'" + key + "' names an object without the needed element");
  return t;
}

}  // namespace

void SignInDialog::configure(const ComponentConfig& cfg) {
  panel = cfg.ref("panel");
  localGroup = cfg.ref("localGroup");
  deviceGroup = cfg.ref("deviceGroup");
  okButton = cfg.ref("okButton");
  nameField = element<InputField>(cfg, "nameField");
  emailField = element<InputField>(cfg, "emailField");
  passwordField = element<InputField>(cfg, "passwordField");
  repeatField = element<InputField>(cfg, "repeatField");
  nameRow = cfg.ref("nameRow");
  emailRow = cfg.ref("emailRow");
  repeatRow = cfg.ref("repeatRow");
  modeButton = cfg.ref("modeButton");
  passwordLabel = element<Text>(cfg, "passwordLabel");
  titleText = element<Text>(cfg, "titleText");
  okText = element<Text>(cfg, "okText");
  modeText = element<Text>(cfg, "modeText");
  problemText = element<Text>(cfg, "problemText");
  codeText = element<Text>(cfg, "codeText");
  addressText = element<Text>(cfg, "addressText");
}

void SignInDialog::awake() {
  // Set here and cleared in detach(), so current_ does not outlive the dialog it points to.
  current_ = this;
}

void SignInDialog::start() {
  if (panel) panel->setActive(false);
  auto services = AccountServices::get();
  if (services && services->social) {
    services->social->setPrompt(this);
    // Remembers that the registration took place; without services there is nothing for detach()
    // to undo.
    attached_ = true;
  }
}

void SignInDialog::detach() {
  // Another dialog may have become current since, and it must stay so.
  if (current_ == this) current_ = nullptr;
  if (!attached_) return;
  // Both onDestroy() and the destructor come here. Clearing the flag makes the second call do
  // nothing, so it cannot remove a prompt that was registered in between.
  attached_ = false;
  auto services = AccountServices::get();
  if (services && services->social) services->social->setPrompt(nullptr);
}

void SignInDialog::onDestroy() {
  detach();
}

SignInDialog::~SignInDialog() {
  detach();
}

bool SignInDialog::isOpen() const {
  return panel && panel->activeSelf();
}

void SignInDialog::askIdentity(std::function<void(std::optional<SignInEntry>)> done) {
  // When the panel is still open, as after a failed attempt, the typed name and email, the form
  // and the problem text stay, so the player can correct them.
  if (!isOpen()) {  // a fresh question starts empty (after a logout, nothing of the last one)
    if (problemText) problemText->text.clear();
    if (nameField) nameField->text.clear();
    if (emailField) emailField->text.clear();
    if (repeatField) repeatField->text.clear();
    showForm(Form::SignIn);
  } else if (form_ == Form::NewPassword) {
    // The new-password form hides the name and email rows, which an identity question needs. An
    // open new-account form is left as it is.
    showForm(Form::SignIn);
  }
  // A callback still pending from an earlier question is replaced without being called.
  identityDone_ = std::move(done);
  newPasswordDone_ = nullptr;
  deviceCancel_ = nullptr;
  if (localGroup) localGroup->setActive(true);
  if (deviceGroup) deviceGroup->setActive(false);
  if (okButton) okButton->setActive(true);
  if (panel) panel->setActive(true);
}

// Shows one form: its title, the rows it asks for and the caption of its controls (the keys
// let a change of language redraw them).
void SignInDialog::showForm(Form form) {
  form_ = form;
  auto caption = [](Text* t, const char* key) {
    if (!t) return;
    // The key is stored even when no text is found for it; the caption then keeps its old words
    // until a language change looks the key up again.
    t->key = key;
    if (const std::string* s = Strings::text(key); s && !s->empty()) t->text = *s;
  };
  const bool signIn = form == Form::SignIn, newAccount = form == Form::NewAccount;
  caption(titleText, signIn ? "signInText" : newAccount ? "newAccountText" : "newPasswordTitle");
  caption(okText, newAccount ? "createAccountText" : "signInText");
  caption(modeText, newAccount ? "haveAccountText" : "newAccountText");
  caption(passwordLabel, form == Form::NewPassword ? "newPasswordLabel" : "passwordLabel");
  if (nameRow) nameRow->setActive(form != Form::NewPassword);
  if (emailRow) emailRow->setActive(form != Form::NewPassword);
  // Both a new account and a new password are typed twice; a plain sign-in is not.
  if (repeatRow) repeatRow->setActive(!signIn);
  if (modeButton) modeButton->setActive(form != Form::NewPassword);
}

void SignInDialog::toggleNewAccount() {
  // After submit() has taken the callback, the form must not change while the answer is being
  // worked on.
  if (!identityDone_) return;
  showForm(form_ == Form::NewAccount ? Form::SignIn : Form::NewAccount);
  showProblem("");
  // Name and email are kept, as both forms ask for them.
  if (passwordField) passwordField->text.clear();
  if (repeatField) repeatField->text.clear();
}

void SignInDialog::askNewPassword(std::function<void(std::optional<std::string>)> done) {
  identityDone_ = nullptr;
  deviceCancel_ = nullptr;
  newPasswordDone_ = std::move(done);
  // The old password may still be in this field, which the new-password form uses again.
  if (passwordField) passwordField->text.clear();
  if (repeatField) repeatField->text.clear();
  showForm(Form::NewPassword);
  if (localGroup) localGroup->setActive(true);
  if (deviceGroup) deviceGroup->setActive(false);
  if (okButton) okButton->setActive(true);
  if (panel) panel->setActive(true);
}

void SignInDialog::showDeviceCode(const std::string& userCode, const std::string& verificationUri,
                                  std::function<void()> cancelled) {
  // Only a panel that was closed loses its message; in an open one the last problem stays
  // readable.
  if (!isOpen() && problemText) problemText->text.clear();
  identityDone_ = nullptr;
  newPasswordDone_ = nullptr;
  deviceCancel_ = std::move(cancelled);
  // The code is encoded because it becomes a query value. The player sees the plain address and
  // the code separately, to type them by hand.
  browserUrl_ = verificationUri + "?user_code=" + urlEncode(userCode);
  if (codeText) codeText->text = userCode;
  if (addressText) addressText->text = verificationUri;
  if (localGroup) localGroup->setActive(false);
  if (deviceGroup) deviceGroup->setActive(true);
  // Nothing is submitted here: the wait ends when closePrompt() is called or the player cancels.
  if (okButton) okButton->setActive(false);
  if (panel) panel->setActive(true);
}

void SignInDialog::showProblem(const std::string& text) {
  if (problemText) problemText->text = text;
}

void SignInDialog::closePrompt() {
  // The callbacks are dropped, not called: this is for a question that is already settled.
  // cancel() is the way to tell the asker.
  identityDone_ = nullptr;
  newPasswordDone_ = nullptr;
  deviceCancel_ = nullptr;
  // Kept no longer than the question.
  if (passwordField) passwordField->text.clear();
  if (repeatField) repeatField->text.clear();
  if (panel) panel->setActive(false);
}

void SignInDialog::submit() {
  if (!nameField || !emailField || !passwordField || !repeatField) return;
  // Two passwords typed alike, or the first field to type again.
  auto twice = [&]() -> std::string {
    // Returns the problem, or an empty string when all is well, and moves the focus to the field
    // to retype. The rules for the password come first, so a mismatch is reported only for an
    // acceptable one.
    std::string problem = checkPassword(passwordField->text);
    if (!problem.empty()) {
      passwordField->requestFocus();
      return problem;
    }
    if (repeatField->text != passwordField->text) {
      repeatField->text.clear();
      repeatField->requestFocus();
      return "The two passwords differ; type it again";
    }
    return "";
  };
  // Tested first because the form for a new password has no name or email to check.
  if (newPasswordDone_) {
    if (std::string problem = twice(); !problem.empty()) return showProblem(problem);
    showProblem("Signing in...");
    auto done = std::move(newPasswordDone_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly. This must
    // come before the call, or it would wipe a callback that done() has just set by asking again.
    newPasswordDone_ = nullptr;
    done(passwordField->text);
    return;
  }
  if (!identityDone_) return;
  // Blanks around the name and email are slips of typing; in a password they may be meant, so it
  // is passed on as typed.
  SignInEntry entry{trimBlanks(nameField->text), trimBlanks(emailField->text), passwordField->text};
  entry.newAccount = form_ == Form::NewAccount;
  std::string problem = checkDisplayName(entry.displayName);
  // Moves along with the checks, which stop at the first problem, so it names the field that the
  // message is about.
  InputField* faulty = nameField;
  if (problem.empty()) {
    problem = checkEmail(entry.email);
    faulty = emailField;
  }
  if (problem.empty()) {
    problem = checkPassword(entry.password);
    faulty = passwordField;
  }
  if (!problem.empty()) {
    showProblem(problem);
    faulty->requestFocus();  // the player goes on typing where the fault is
    return;
  }
  // The password has passed its check by now, so this can only find that the repeated one differs.
  if (entry.newAccount)
    if (std::string again = twice(); !again.empty()) return showProblem(again);
  showProblem("Signing in...");
  auto done = std::move(identityDone_);
  identityDone_ = nullptr;  // one answer per question
  done(entry);
}

void SignInDialog::update() {
  // Return submits the local form (Escape is the screens' back key: it clicks cancel).
  if ((identityDone_ || newPasswordDone_) && isOpen() && Input::getKeyDown(Key::Return)) submit();
}

void SignInDialog::cancel() {
  // Taken out first because closePrompt() clears the members.
  auto identity = std::move(identityDone_);
  auto newPassword = std::move(newPasswordDone_);
  auto device = std::move(deviceCancel_);
  closePrompt();
  // Called after the panel is closed, so a callback that asks again opens it anew and it stays
  // open. An empty optional tells the asker that the player gave up.
  if (identity) identity(std::nullopt);
  if (newPassword) newPassword(std::nullopt);
  if (device) device();
}

void SignInDialog::openBrowser() {
  // Empty until showDeviceCode() has run for the first time.
  if (browserUrl_.empty()) return;
  if (!Browser::openURL(browserUrl_)) showProblem("Open " + addressText->text + " yourself");
}

}  // namespace pobo
