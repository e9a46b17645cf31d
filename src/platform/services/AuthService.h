#pragma once
// Cloud authentication with a social credential.
//
// Contract:
// - signInWithFacebook() exchanges the social network's access token for a cloud session;
//   `done` runs on a worker thread, never on the caller's stack.
// - The session's ID token is handed out through idToken() / tokenProvider(); it is refreshed
//   before it expires. Tokens, the refresh token and the API key never appear in results,
//   errors or log lines.
// - Thread-safe: any thread may call any method.
#include <functional>
#include <memory>
#include <string>

#include "platform/services/TokenProvider.h"

namespace pobo {

struct AuthUser {
  std::string userId;
  std::string displayName;
  std::string email;
  std::string photoUrl;
};

struct AuthResult {
  AuthUser user;
  std::string error;      // "" on success, else the service's message ("CODE : detail")
  std::string errorCode;  // the part of the message before " : " ("INVALID_IDP_RESPONSE")
  bool failed() const { return !error.empty(); }
};
using AuthDone = std::function<void(const AuthResult&)>;

class AuthService : public std::enable_shared_from_this<AuthService> {
 public:
  virtual ~AuthService() = default;

  virtual void signInWithFacebook(const std::string& accessToken, AuthDone done) = 0;
  virtual bool signedIn() const = 0;
  virtual AuthUser currentUser() const = 0;  // empty fields when signed out
  virtual void signOut() = 0;
  // A valid ID token, refreshed first when it expires soon; "" when signed out or when it
  // could not be refreshed. `got` may run on the caller's thread or a worker thread.
  virtual void idToken(TokenCallback got) = 0;
  // The service refused `refused`: a refreshed token when it is still the current one, else
  // the current token.
  virtual void refreshIdToken(const std::string& refused, TokenCallback got) {
    (void)refused;
    idToken(std::move(got));
  }

  // idToken() as a provider for the database; answers "" once this service is gone.
  TokenProvider tokenProvider() {
    std::weak_ptr<AuthService> weak = weak_from_this();
    return [weak](TokenCallback got) {
      if (auto self = weak.lock())
        self->idToken(std::move(got));
      else
        got("");
    };
  }
  // refreshIdToken() for the database, the same way.
  TokenRefresher tokenRefresher() {
    std::weak_ptr<AuthService> weak = weak_from_this();
    return [weak](const std::string& refused, TokenCallback got) {
      if (auto self = weak.lock())
        self->refreshIdToken(refused, std::move(got));
      else
        got("");
    };
  }
};

}  // namespace pobo
