#pragma once
// The social network's device-login flow, for a game without a browser of its own:
//   POST <graph>/device/login         access_token=<app id>|<client token>, scope=...
//     -> code, user_code, verification_uri, expires_in, interval
//   the game shows user_code and verification_uri and opens
//   <verification_uri>?user_code=<user_code> in the system browser, then
//   POST <graph>/device/login_status  access_token=..., code=<code>, every `interval` seconds
//     -> access_token, expires_in; or an error whose error_subcode says
//        1349174 pending (poll on), 1349172 too fast (wait 5 s longer from now on),
//        1349152 expired (a new code, at most maxRestarts times), 1349173 declined (cancel).
// There is no refresh token: an expired login is done again. The token and its expiry (unix
// seconds, 0 when the answer gave none) are kept in the credential store.
// Contract as SocialLogin (platform/services/SocialLogin.h). The client token is a secret:
// it travels only in request bodies and is never logged.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/services/SocialLogin.h"
#include "platform/thread/TimerThread.h"

namespace pobo {

struct DeviceCode {
  std::string code;
  std::string userCode;
  std::string verificationUri;
  int64_t expiresIn = 0;  // seconds
  int64_t interval = 5;   // seconds between polls
};

enum class DevicePoll { Success, Pending, SlowDown, Expired, Declined, Failed };

struct DevicePollResult {
  DevicePoll state = DevicePoll::Failed;
  std::string accessToken;  // Success only
  int64_t expiresIn = 0;    // Success only; 0 when not given
  std::string error;        // Failed only
};

// Reading the two answers (also used by tests).
std::optional<DeviceCode> parseDeviceCode(const HttpResponse& r, std::string& error);
DevicePollResult parseDevicePoll(const HttpResponse& r);

struct DeviceLoginOptions {
  std::string graphUrl = "https://graph.facebook.com";
  std::string appId;
  std::string clientToken;  // secret
  std::shared_ptr<HttpClient> http;
  int timeoutMs = 15000;
  // Runs fn after the delay, on any thread. Empty: a timer thread of the login's own.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  int maxRestarts = 2;  // new codes after an expired one, per login
  int maxFailures = 3;  // failed polls in a row that end the login
};

class DeviceSocialLogin : public SocialLogin,
                          public std::enable_shared_from_this<DeviceSocialLogin> {
 public:
  static constexpr const char* kTokenKey = "device_login_token";
  static constexpr const char* kExpiresKey = "device_login_expires";

  static std::shared_ptr<DeviceSocialLogin> create(DeviceLoginOptions options);
  ~DeviceSocialLogin() override;

  void init(Executor mainThread, InitDone done, VisibilityChanged visibility) override;
  bool isInitialized() const override { return initialized_; }
  void activateApp() override {}  // no analytics in this build
  bool isLoggedIn() const override;
  void refreshCurrentAccessToken() override;
  void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                LoginDone done) override;
  void logOut() override;
  std::string accessToken() const override { return isLoggedIn() ? token_ : ""; }
  void setPrompt(SignInPrompt* prompt) override;

 private:
  explicit DeviceSocialLogin(DeviceLoginOptions options);
  void post(std::function<void()> fn);
  std::string appToken() const;  // "<app id>|<client token>"
  void requestCode(uint64_t attempt);
  void schedulePoll(uint64_t attempt);
  void poll(uint64_t attempt);
  void expired(uint64_t attempt);
  void finish(SocialLoginResult result);
  void send(const std::string& path, std::string body, std::function<void(HttpResponse)> done);

  DeviceLoginOptions options_;
  std::unique_ptr<TimerThread> timer_;
  Executor main_;
  VisibilityChanged visibility_;
  bool initialized_ = false;
  std::string token_;
  int64_t expires_ = 0;  // unix seconds; 0: no expiry
  SignInPrompt* prompt_ = nullptr;
  LoginDone pending_;
  uint64_t attempt_ = 0;
  std::string scope_;
  DeviceCode current_;
  std::chrono::steady_clock::time_point deadline_{};
  int64_t interval_ = 5;
  int restarts_ = 0;
  int failures_ = 0;
};

}  // namespace pobo
