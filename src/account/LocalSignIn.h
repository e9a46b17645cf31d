#pragma once
// The social login of the embedded local cloud: the game's sign-in dialog asks for a display
// name, an e-mail address and a password, and the local cloud's login endpoint
// ("<base>/local/login") answers a local access token for them (the same address always names
// the same account, and its password opens it). A new account is made through the sign-up
// endpoint ("<base>/local/signup") from the dialog's new-account form; an account opened with
// the operator's one-time password is given a new one through the dialog.
// The token never expires; it is kept in the credential store under kTokenKey.
// Contract as SocialLogin (platform/services/SocialLogin.h).
#include <memory>
#include <string>

#include "platform/http/HttpClient.h"
#include "platform/services/SocialLogin.h"

namespace pobo {

// What the dialog accepts. Each returns "" when the text is fine, else a short reason for the
// player. Both are checked after trimming blanks at the ends.
// Display name: 2 to 24 characters; letters (any script), digits, blanks, '-', '_' and '\''.
// Characters that would break a database key ('.', '$', '#', '[', ']', '/') are refused.
std::string checkDisplayName(const std::string& name);
// E-mail address: at most 254 bytes, one '@', a local part of at most 64 of the usual
// characters without leading, trailing or doubled dots, a domain of two or more labels of
// letters, digits and inner hyphens.
std::string checkEmail(const std::string& email);
// Password: 6 to 64 characters, as typed (blanks count).
std::string checkPassword(const std::string& password);
// Blanks at both ends removed.
std::string trimBlanks(const std::string& text);

struct LocalSocialLoginOptions {
  std::shared_ptr<HttpClient> http;
  std::string loginUrl;   // "<local cloud base>/local/login"
  std::string signUpUrl;  // "<local cloud base>/local/signup"; empty: beside loginUrl
  int timeoutMs = 15000;
};

class LocalSocialLogin : public SocialLogin, public std::enable_shared_from_this<LocalSocialLogin> {
 public:
  static constexpr const char* kTokenKey = "local_login_token";

  static std::shared_ptr<LocalSocialLogin> create(LocalSocialLoginOptions options);

  void init(Executor mainThread, InitDone done, VisibilityChanged visibility) override;
  bool isInitialized() const override { return initialized_; }
  void activateApp() override {}  // the local login has no analytics
  bool isLoggedIn() const override { return !token_.empty(); }
  void refreshCurrentAccessToken() override {}  // local tokens do not expire
  void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                LoginDone done) override;
  void logOut() override;
  std::string accessToken() const override { return token_; }
  void setPrompt(SignInPrompt* prompt) override;

 private:
  explicit LocalSocialLogin(LocalSocialLoginOptions options) : options_(std::move(options)) {}
  void ask(uint64_t attempt);
  void submit(uint64_t attempt, const SignInEntry& entry);
  void finish(SocialLoginResult result);
  std::string signUpUrl() const;
  void post(std::function<void()> fn);

  LocalSocialLoginOptions options_;
  Executor main_;
  bool initialized_ = false;
  std::string token_;
  SignInPrompt* prompt_ = nullptr;
  LoginDone pending_;     // the login under way, if any
  uint64_t attempt_ = 0;  // bumped by every login and every abandon
};

}  // namespace pobo
