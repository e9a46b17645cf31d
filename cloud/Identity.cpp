/*
 * Turns a name, e-mail address and password into tokens, each stored as a row whose kind decides
 * which call accepts it. localLogin() hands out a 'social' token, signIn() trades that for an 'id'
 * and a 'refresh' token, refresh() makes further 'id' tokens, and verify() accepts only 'id' rows.
 * signIn() and refresh() look up the old token and insert the new one in one write transaction.
 * localLogin() checks the password before its transaction and confirms inside it that the stored
 * digest is still the same.
 */
#include "cloud/Identity.h"

#include <algorithm>
#include <cctype>

#include "cloud/Password.h"
#include "cloud/SecureRandom.h"
#include "cloud/Sha256.h"

namespace pobo::cloud {
namespace {

const std::string kUidAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string Identity::loginKey(const std::string& email) {
  auto b = email.find_first_not_of(" \t\r\n");
  // Text of blanks alone has no key; localLogin() then looks nothing up and makes a new account.
  if (b == std::string::npos) return "";
  auto e = email.find_last_not_of(" \t\r\n");
  // Both positions are inclusive: for " AbC " b is 1 and e is 3, so three characters are taken and
  // lower-casing gives "abc".
  std::string key = email.substr(b, e - b + 1);
  // The lambda takes an unsigned char because tolower() is undefined for the negative values a
  // plain char can hold.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

Identity::Identity(TreeStore& store, int64_t tokenLifetimeSeconds)
    : store_(store), lifetime_(tokenLifetimeSeconds) {
  store_.write([](TreeStore::Writer& w) {
    auto& c = w.connection();
    c.exec(
        "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, login_key TEXT UNIQUE, "
        "display_name TEXT NOT NULL, email TEXT NOT NULL, photo_url TEXT NOT NULL, "
        "created INTEGER NOT NULL, password TEXT NOT NULL DEFAULT '') WITHOUT ROWID");
    // Files from before passwords gain the column (empty: the next login sets it).
    auto& column = c.prepare("SELECT 1 FROM pragma_table_info('accounts') WHERE name = 'password'");
    bool has = column.step();
    // Ends the query before the ALTER below changes the table it looked at.
    column.reset();
    if (!has) c.exec("ALTER TABLE accounts ADD COLUMN password TEXT NOT NULL DEFAULT ''");
    c.exec(
        "CREATE TABLE IF NOT EXISTS tokens(digest TEXT PRIMARY KEY, kind TEXT NOT NULL, "
        "uid TEXT NOT NULL REFERENCES accounts(uid), expires INTEGER NOT NULL) WITHOUT ROWID");
    return 0;
  });
}

Identity::Login Identity::localLogin(const std::string& displayName, const std::string& email,
                                     const std::string& password, int64_t nowMs) {
  using Status = Login::Status;
  if (password.empty()) return {Status::PasswordNeeded, ""};
  const std::string key = loginKey(email);
  // The slow derivation runs outside any transaction: the stored digest is read first.
  std::string stored;
  if (!key.empty())
    stored = store_.read([&](TreeStore::Reader& r) {
      auto& find = r.connection().prepare("SELECT password FROM accounts WHERE login_key = ?1");
      find.bind(1, key);
      std::string pw = find.step() ? find.text(0) : "";
      find.reset();
      return pw;
    });
  // Stays empty unless this login sets the password; the UPDATE below relies on that to leave an
  // existing digest alone.
  std::string fresh;
  if (!stored.empty()) {
    if (!verifyPassword(password, stored)) return {Status::WrongPassword, ""};
  } else {
    // The length rule, counted in bytes, applies only when a password is being set; one already
    // stored is just verified.
    if (password.size() < kMinPasswordBytes) return {Status::PasswordTooShort, ""};
    fresh = hashPassword(password);
  }
  std::string token = randomToken();
  bool raced = false;
  store_.write([&](TreeStore::Writer& w) {
    auto& c = w.connection();
    std::string uid, now;
    if (!key.empty()) {
      auto& find = c.prepare("SELECT uid, password FROM accounts WHERE login_key = ?1");
      find.bind(1, key);
      if (find.step()) {
        uid = find.text(0);
        now = find.text(1);
      }
      find.reset();
    }
    // Another login set the password between the check and here: this one starts again.
    if (now != stored) {
      // Returns with nothing written; the flag makes the retry happen after the transaction has
      // ended.
      raced = true;
      return 0;
    }
    if (uid.empty()) {
      uid = randomText(28, kUidAlphabet);
      // NULLIF stores an empty key as NULL. The UNIQUE column admits many NULLs but only one empty
      // string, so a second account without an address would fail otherwise.
      auto& add = c.prepare(
          "INSERT INTO accounts(uid, login_key, display_name, email, photo_url, created, "
          "password) VALUES(?1, NULLIF(?2, ''), ?3, ?4, '', ?5, ?6)");
      add.bind(1, uid).bind(2, key).bind(3, displayName).bind(4, email).bind(5, nowMs);
      add.bind(6, fresh).run();
    } else {
      // Name and address follow the latest login, while the password changes only when a digest
      // was derived above.
      c.prepare(
           "UPDATE accounts SET display_name = ?2, email = ?3, "
           "password = CASE WHEN ?4 = '' THEN password ELSE ?4 END WHERE uid = ?1")
          .bind(1, uid)
          .bind(2, displayName)
          .bind(3, email)
          .bind(4, fresh)
          .run();
    }
    c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'social', ?2, 0)")
        .bind(1, sha256Hex(token))
        .bind(2, uid)
        .run();
    return 0;
  });
  // The second pass reads the digest the other login stored and verifies the password against it.
  if (raced) return localLogin(displayName, email, password, nowMs);
  return {Status::Ok, token};
}

// Runs in the caller's write transaction. An empty refreshToken means a sign-in, which creates and
// stores a new one; a given one is handed back and gets no second row.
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
  // Times are in milliseconds and the lifetime in seconds: 3600 issued at 1000000 expires at
  // 4600000.
  c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'id', ?2, ?3)")
      .bind(1, sha256Hex(r.idToken))
      .bind(2, uid)
      .bind(3, nowMs + lifetime_ * 1000)
      .run();
  // Refresh rows carry expires 0, which nothing compares: both the purge above and verify() look
  // at 'id' rows only.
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

// Gives nullopt for an unknown token. The access token's row is kept, so the same token can be
// exchanged again.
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

// Fills uid for an expired token as well as a valid one, so callers must go by the returned state.
// An unknown token leaves uid untouched.
Identity::TokenState Identity::verify(TreeStore::Reader& r, const std::string& idToken,
                                      int64_t nowMs, std::string& uid) {
  auto& find =
      r.connection().prepare("SELECT uid, expires FROM tokens WHERE digest = ?1 AND kind = 'id'");
  find.bind(1, sha256Hex(idToken));
  TokenState state = TokenState::Unknown;
  if (find.step()) {
    uid = find.text(0);
    // The expiry moment itself counts as expired: with expires 5000, a call at 4999 is Valid and
    // one at 5000 is Expired.
    state = find.integer(1) > nowMs ? TokenState::Valid : TokenState::Expired;
  }
  find.reset();
  return state;
}

}  // namespace pobo::cloud
