#include "cloud/Identity.h"

#include <algorithm>
#include <cctype>

#include "cloud/SecureRandom.h"
#include "cloud/Sha256.h"

namespace pobo::cloud {
namespace {

std::string loginKey(const std::string& email) {
  auto b = email.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = email.find_last_not_of(" \t\r\n");
  std::string key = email.substr(b, e - b + 1);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

const std::string kUidAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

Identity::Identity(TreeStore& store, int64_t tokenLifetimeSeconds)
    : store_(store), lifetime_(tokenLifetimeSeconds) {
  store_.write([](TreeStore::Writer& w) {
    auto& c = w.connection();
    c.exec(
        "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, login_key TEXT UNIQUE, "
        "display_name TEXT NOT NULL, email TEXT NOT NULL, photo_url TEXT NOT NULL, "
        "created INTEGER NOT NULL) WITHOUT ROWID");
    c.exec(
        "CREATE TABLE IF NOT EXISTS tokens(digest TEXT PRIMARY KEY, kind TEXT NOT NULL, "
        "uid TEXT NOT NULL REFERENCES accounts(uid), expires INTEGER NOT NULL) WITHOUT ROWID");
    return 0;
  });
}

std::string Identity::localLogin(const std::string& displayName, const std::string& email,
                                 int64_t nowMs) {
  std::string token = randomToken();
  std::string key = loginKey(email);
  store_.write([&](TreeStore::Writer& w) {
    auto& c = w.connection();
    std::string uid;
    if (!key.empty()) {
      auto& find = c.prepare("SELECT uid FROM accounts WHERE login_key = ?1");
      find.bind(1, key);
      if (find.step()) uid = find.text(0);
      find.reset();
    }
    if (uid.empty()) {
      uid = randomText(28, kUidAlphabet);
      auto& add = c.prepare(
          "INSERT INTO accounts(uid, login_key, display_name, email, photo_url, created) "
          "VALUES(?1, NULLIF(?2, ''), ?3, ?4, '', ?5)");
      add.bind(1, uid).bind(2, key).bind(3, displayName).bind(4, email).bind(5, nowMs).run();
    } else {
      c.prepare("UPDATE accounts SET display_name = ?2, email = ?3 WHERE uid = ?1")
          .bind(1, uid)
          .bind(2, displayName)
          .bind(3, email)
          .run();
    }
    c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'social', ?2, 0)")
        .bind(1, sha256Hex(token))
        .bind(2, uid)
        .run();
    return 0;
  });
  return token;
}

SignInResult Identity::issue(TreeStore::Writer& w, const std::string& uid, int64_t nowMs,
                             const std::string& refreshToken) {
  auto& c = w.connection();
  // Expired ID tokens are kept a day so that late callers hear "expired", not "unknown".
  c.prepare("DELETE FROM tokens WHERE kind = 'id' AND expires <= ?1")
      .bind(1, nowMs - 86400000)
      .run();
  SignInResult r;
  r.uid = uid;
  r.idToken = randomToken();
  r.refreshToken = refreshToken.empty() ? randomToken() : refreshToken;
  r.expiresInSeconds = lifetime_;
  c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'id', ?2, ?3)")
      .bind(1, sha256Hex(r.idToken))
      .bind(2, uid)
      .bind(3, nowMs + lifetime_ * 1000)
      .run();
  if (refreshToken.empty())
    c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'refresh', ?2, 0)")
        .bind(1, sha256Hex(r.refreshToken))
        .bind(2, uid)
        .run();
  auto& who = c.prepare("SELECT display_name, email, photo_url FROM accounts WHERE uid = ?1");
  who.bind(1, uid);
  if (who.step()) {
    r.displayName = who.text(0);
    r.email = who.text(1);
    r.photoUrl = who.text(2);
  }
  who.reset();
  return r;
}

std::optional<SignInResult> Identity::signIn(const std::string& accessToken, int64_t nowMs) {
  return store_.write([&](TreeStore::Writer& w) -> std::optional<SignInResult> {
    auto& find =
        w.connection().prepare("SELECT uid FROM tokens WHERE digest = ?1 AND kind = 'social'");
    find.bind(1, sha256Hex(accessToken));
    if (!find.step()) return std::nullopt;
    std::string uid = find.text(0);
    find.reset();
    return issue(w, uid, nowMs, "");
  });
}

std::optional<SignInResult> Identity::refresh(const std::string& refreshToken, int64_t nowMs) {
  return store_.write([&](TreeStore::Writer& w) -> std::optional<SignInResult> {
    auto& find =
        w.connection().prepare("SELECT uid FROM tokens WHERE digest = ?1 AND kind = 'refresh'");
    find.bind(1, sha256Hex(refreshToken));
    if (!find.step()) return std::nullopt;
    std::string uid = find.text(0);
    find.reset();
    return issue(w, uid, nowMs, refreshToken);
  });
}

Identity::TokenState Identity::verify(const std::string& idToken, int64_t nowMs, std::string& uid) {
  return store_.read([&](TreeStore::Reader& r) { return verify(r, idToken, nowMs, uid); });
}

Identity::TokenState Identity::verify(TreeStore::Reader& r, const std::string& idToken,
                                      int64_t nowMs, std::string& uid) {
  auto& find =
      r.connection().prepare("SELECT uid, expires FROM tokens WHERE digest = ?1 AND kind = 'id'");
  find.bind(1, sha256Hex(idToken));
  TokenState state = TokenState::Unknown;
  if (find.step()) {
    uid = find.text(0);
    state = find.integer(1) > nowMs ? TokenState::Valid : TokenState::Expired;
  }
  find.reset();
  return state;
}

}  // namespace pobo::cloud
