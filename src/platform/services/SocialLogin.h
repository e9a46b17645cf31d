#pragma once
// The social-login service: initialise, login state, login with read permissions, log out,
// access token. Two providers stand behind it: with the embedded local cloud, a sign-in
// dialog in the game that obtains a local access token (account/LocalSignIn.h); with hosted
// addresses, the social network's device-login flow, where the game shows a code that the
// player confirms in a browser (net/DeviceLogin.h).
//
// Contract:
// - Main thread only. Every callback runs on the main thread, through the executor given to
//   init(); none runs on the caller's stack. A login completes exactly once.
// - The access token is kept in the credential store (Credentials) so that a login survives
//   a restart; it is never logged, shown or put in the preferences.
// - The provider talks to the player through a SignInPrompt (the game's dialog). Without one
//   a login fails at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"

namespace pobo {

struct SocialLoginResult {
  bool cancelled = false;
  std::string error;  // "" on success and on cancel
  bool failed() const { return !error.empty(); }
  bool succeeded() const { return !cancelled && error.empty(); }
};

// What the player typed into the local sign-in dialog.
struct SignInEntry {
  std::string displayName;
  std::string email;
  std::string password;     // never logged or stored; sent only to the login endpoint
  bool newAccount = false;  // make the account (the dialog asked for the password twice)
  std::string newPassword;  // replaces a one-time password, from askNewPassword
};

// The game's side of a login: the dialog that asks and informs the player. Main thread.
class SignInPrompt {
 public:
  virtual ~SignInPrompt() = default;
  // Local login: asks for a display name, an e-mail address and a password. `done` runs once with
  // the entry (already checked by the dialog), or with nothing when the player cancels.
  virtual void askIdentity(std::function<void(std::optional<SignInEntry>)> done) = 0;
  // Device login: shows the code and the address where it is entered. `cancel` runs when the
  // player closes the dialog before the login ends.
  virtual void showDeviceCode(const std::string& userCode, const std::string& verificationUri,
                              std::function<void()> cancel) = 0;
  // Local login: the account opened with a one-time password and needs a password of the
  // player's own (typed twice). `done` runs once with it, or with nothing when the player
  // cancels. A prompt that cannot ask cancels at once.
  virtual void askNewPassword(std::function<void(std::optional<std::string>)> done) {
    done(std::nullopt);
  }
  // A short problem text for the open dialog ("The code expired ...").
  virtual void showProblem(const std::string& text) = 0;
  virtual void closePrompt() = 0;
};

class SocialLogin {
 public:
  using InitDone = std::function<void()>;
  // The login screen hides (false) or shows again (true) the game.
  using VisibilityChanged = std::function<void(bool shown)>;
  using LoginDone = std::function<void(const SocialLoginResult&)>;

  virtual ~SocialLogin() = default;

  // Reads the stored login; `done` runs once that is known. Callbacks of this provider run
  // through `mainThread` from now on.
  virtual void init(Executor mainThread, InitDone done, VisibilityChanged visibility) = 0;
  virtual bool isInitialized() const = 0;
  // The app-activation event of the social network's analytics.
  virtual void activateApp() = 0;
  // A stored, unexpired login.
  virtual bool isLoggedIn() const = 0;
  // Brings the stored token up to date (drops an expired one). No callback.
  virtual void refreshCurrentAccessToken() = 0;
  virtual void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                        LoginDone done) = 0;
  // Forgets the stored login.
  virtual void logOut() = 0;
  // The access token's text; "" when nobody is logged in. Never log it.
  virtual std::string accessToken() const = 0;

  // The dialog the provider asks through (not owned; null detaches it).
  virtual void setPrompt(SignInPrompt* prompt) = 0;
};

}  // namespace pobo
