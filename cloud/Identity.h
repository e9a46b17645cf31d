#pragma once
// Accounts and tokens of the local cloud: local social-login access tokens, ID tokens with a
// lifetime, refresh tokens. Tokens are random; only their SHA-256 digests are stored.
// Thread-safe (all state is in the store).
#include <cstdint>
#include <optional>
#include <string>

#include "cloud/TreeStore.h"

namespace pobo::cloud {

struct SignInResult {
  std::string uid;
  std::string idToken;
  std::string refreshToken;
  int64_t expiresInSeconds = 0;
  std::string displayName, email, photoUrl;
};

class Identity {
 public:
  Identity(TreeStore& store, int64_t tokenLifetimeSeconds);

  // The social-login step of the local cloud: the same e-mail address (case and blanks
  // ignored) always names the same account; an empty one makes a new account. The password
  // opens the account; a new account, or one made before passwords, takes the one given.
  struct Login {
    enum class Status { Ok, WrongPassword, PasswordNeeded, PasswordTooShort };
    Status status = Status::Ok;
    std::string token;  // a new access token for the account (Ok)
  };
  Login localLogin(const std::string& displayName, const std::string& email,
                   const std::string& password, int64_t nowMs);
  // Exchanges a local access token for an ID token and a refresh token.
  std::optional<SignInResult> signIn(const std::string& accessToken, int64_t nowMs);
  // A new ID token for a refresh token (the refresh token stays the same).
  std::optional<SignInResult> refresh(const std::string& refreshToken, int64_t nowMs);

  // The account's key: the e-mail address trimmed and lower-cased.
  static std::string loginKey(const std::string& email);

  enum class TokenState { Valid, Expired, Unknown };
  TokenState verify(const std::string& idToken, int64_t nowMs, std::string& uid);
  // The same inside a read the caller already holds.
  static TokenState verify(TreeStore::Reader& r, const std::string& idToken, int64_t nowMs,
                           std::string& uid);

 private:
  SignInResult issue(TreeStore::Writer& w, const std::string& uid, int64_t nowMs,
                     const std::string& refreshToken);
  TreeStore& store_;
  int64_t lifetime_;
};

}  // namespace pobo::cloud
