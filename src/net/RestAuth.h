#pragma once
// The hosted identity service's REST exchange: sign-in with a provider's access token
// ("accounts:signInWithIdp") and ID-token refresh ("token"). The same client talks to the
// local cloud, which answers like the hosted service.
// The ID token is refreshed when less than refreshMarginSeconds of its life remain (on the wall
// clock), or at once when the service refused it (refreshIdToken); callers
// asking meanwhile wait for that one refresh. A refresh refused as INVALID_REFRESH_TOKEN,
// TOKEN_EXPIRED or USER_DISABLED ends the session.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/services/AuthService.h"

namespace pobo {

struct RestAuthOptions {
  std::string authAddress = "https://identitytoolkit.googleapis.com";
  std::string tokenAddress = "https://securetoken.googleapis.com";
  std::string apiKey;  // a setting; never logged
  std::shared_ptr<HttpClient> transport;
  Executor completions;  // empty: the process-wide worker pool
  int timeoutMs = 15000;
  int refreshMarginSeconds = 300;
  // Milliseconds of the wall clock (a steady clock stops while the machine sleeps, and the
  // service judges expiry on its wall clock). Empty: Clock's UTC time.
  std::function<int64_t()> nowMs;
};

class RestAuth : public AuthService {
 public:
  static std::shared_ptr<RestAuth> create(RestAuthOptions options);

  void signInWithFacebook(const std::string& accessToken, AuthDone done) override;
  bool signedIn() const override;
  AuthUser currentUser() const override;
  void signOut() override;
  void idToken(TokenCallback got) override;
  void refreshIdToken(const std::string& refused, TokenCallback got) override;

 private:
  explicit RestAuth(RestAuthOptions options);
  int64_t nowMs() const;
  void refresh(uint64_t generation, std::string refreshToken);
  // Joins the refresh under way or starts one (mutex_ held); false when it already runs.
  bool awaitRefresh(TokenCallback got, uint64_t& generation, std::string& refreshToken);

  RestAuthOptions options_;
  mutable std::mutex mutex_;
  bool signedIn_ = false;
  AuthUser user_;
  std::string idToken_;
  std::string refreshToken_;
  int64_t expiresAtMs_ = 0;
  uint64_t generation_ = 0;  // bumped by every sign-in and sign-out
  bool refreshing_ = false;
  std::vector<TokenCallback> waiters_;
};

// The code of an identity-service message: the part before " : ".
std::string authErrorCode(const std::string& message);

}  // namespace pobo
