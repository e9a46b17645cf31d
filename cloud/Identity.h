#pragma once
// Accounts and tokens of the local cloud: local social-login access tokens, ID tokens with a
// lifetime, refresh tokens. Tokens are random; only their SHA-256 digests are stored.
// Thread-safe (all state is in the store).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/DerivationPool.h"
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

  // The social-login steps of the local cloud. The same e-mail address (case and blanks
  // ignored) always names the same account. Signing up makes the account with its password;
  // signing in needs that password, and an unknown address answers exactly as a wrong
  // password does (after the same work), so neither tells which addresses have accounts.
  // An account without a password (from before passwords) opens only with a one-time
  // password the operator sets, and one opened that way must be given a new password
  // (`newPassword`) in the same sign-in. Derivations run in `derivations` (Busy when its
  // queue is full).
  struct Login {
    enum class Status {
      Ok,
      WrongPassword,
      PasswordNeeded,
      PasswordTooShort,
      EmailNeeded,
      Taken,
      ChangeNeeded,
      Busy
    };
    Status status = Status::Ok;
    std::string token;  // a new access token for the account (Ok)
  };
  Login signIn(const std::string& email, const std::string& password,
               const std::string& newPassword, const std::string& displayName, int64_t nowMs);
  Login signUp(const std::string& displayName, const std::string& email,
               const std::string& password, int64_t nowMs);
  // The operator's command: a new one-time password for the account of `email`, to be
  // changed at its next sign-in; nullopt when no account has that address.
  std::optional<std::string> setOneTimePassword(const std::string& email);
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
  // The digest an unknown address is checked against, so that it costs what a known one does.
  const std::string& decoy();
  TreeStore& store_;
  int64_t lifetime_;
  DerivationPool derivations_;
  std::once_flag decoyOnce_;
  std::string decoy_;
};

}  // namespace pobo::cloud
