/*
 * Keeps accounts and their tokens in the store's SQLite tables and turns passwords into tokens in
 * two steps. Signing up or signing in with a password yields a 'social' token; the other signIn()
 * exchanges that for an ID token and a refresh token, and refresh() later turns the refresh token
 * into new ID tokens. verify() then maps an ID token to its account. Tokens are stored only as
 * SHA-256 digests, so the plain text exists just in the answer to the caller. Password hashing is
 * slow and stays outside the store's transactions.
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
  if (b == std::string::npos) return "";
  auto e = email.find_last_not_of(" \t\r\n");
  std::string key = email.substr(b, e - b + 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// Brings the tables up to date on each start. CREATE TABLE IF NOT EXISTS leaves an existing table
// as it is, so later columns are looked up and added one by one; a new file gets must_change this
// way too.
Identity::Identity(TreeStore& store, int64_t tokenLifetimeSeconds)
    : store_(store), lifetime_(tokenLifetimeSeconds) {
  store_.write([](TreeStore::Writer& w) {
    auto& c = w.connection();
    c.exec(
        "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, login_key TEXT UNIQUE, "
        "display_name TEXT NOT NULL, email TEXT NOT NULL, photo_url TEXT NOT NULL, "
        "created INTEGER NOT NULL, password TEXT NOT NULL DEFAULT '') WITHOUT ROWID");
    // Files from before passwords gain the column (empty: only an operator's one-time password
    // opens such an account).
    auto& column = c.prepare("SELECT 1 FROM pragma_table_info('accounts') WHERE name = 'password'");
    bool has = column.step();
    column.reset();
    if (!has) c.exec("ALTER TABLE accounts ADD COLUMN password TEXT NOT NULL DEFAULT ''");
    // A one-time password set by the operator must be replaced at the next sign-in.
    auto& mustChange =
        c.prepare("SELECT 1 FROM pragma_table_info('accounts') WHERE name = 'must_change'");
    has = mustChange.step();
    mustChange.reset();
    if (!has) c.exec("ALTER TABLE accounts ADD COLUMN must_change INTEGER NOT NULL DEFAULT 0");
    c.exec(
        "CREATE TABLE IF NOT EXISTS tokens(digest TEXT PRIMARY KEY, kind TEXT NOT NULL, "
        "uid TEXT NOT NULL REFERENCES accounts(uid), expires INTEGER NOT NULL) WITHOUT ROWID");
    return 0;
  });
}

// Digest of a random password that is not kept, made on first use. call_once makes concurrent
// first callers wait for the same value.
const std::string& Identity::decoy() {
  std::call_once(decoyOnce_, [this] { decoy_ = hashPassword(randomToken()); });
  return decoy_;
}

Identity::Login Identity::signIn(const std::string& email, const std::string& password,
                                 const std::string& newPassword, const std::string& displayName,
                                 int64_t nowMs) {
  using Status = Login::Status;
  if (password.empty()) return {Status::PasswordNeeded, ""};
  const std::string key = loginKey(email);
  struct Stored {
    std::string digest;
    bool mustChange = false;
  };
  // The slow derivation runs outside any transaction: the stored digest is read first.
  Stored stored;
  if (!key.empty())
    stored = store_.read([&](TreeStore::Reader& r) {
      auto& find =
          r.connection().prepare("SELECT password, must_change FROM accounts WHERE login_key = ?1");
      find.bind(1, key);
      Stored out;
      if (find.step()) {
        out.digest = find.text(0);
        out.mustChange = find.integer(1) != 0;
      }
      find.reset();
      return out;
    });
  bool opens = false;
  // An unknown email, or an account with no password, is checked against the decoy: it costs a
  // derivation like any other and gets the same WrongPassword answer.
  const std::string& against = stored.digest.empty() ? decoy() : stored.digest;
  if (!derivations_.run([&] { opens = verifyPassword(password, against); }))
    return {Status::Busy, ""};
  // The second test keeps the decoy from ever opening an account, whatever the verification said.
  if (!opens || stored.digest.empty()) return {Status::WrongPassword, ""};
  std::string fresh;
  // newPassword counts only when a change is due, and its problems are reported only once the
  // current password has proved right; otherwise it is ignored.
  if (stored.mustChange) {
    if (newPassword.empty()) return {Status::ChangeNeeded, ""};
    if (newPassword.size() < kMinPasswordBytes) return {Status::PasswordTooShort, ""};
    // This takes a second turn in the pool, so Busy can still come after a correct password.
    // Nothing has been written by then, and the caller can simply try again.
    if (!derivations_.run([&] { fresh = hashPassword(newPassword); })) return {Status::Busy, ""};
  }
  std::string token = randomToken();
  bool raced = false;
  store_.write([&](TreeStore::Writer& w) {
    auto& c = w.connection();
    std::string uid, now;
    auto& find = c.prepare("SELECT uid, password FROM accounts WHERE login_key = ?1");
    find.bind(1, key);
    if (find.step()) {
      uid = find.text(0);
      now = find.text(1);
    }
    find.reset();
    // The password changed between the check and here: this sign-in starts again.
    if (uid.empty() || now != stored.digest) {
      raced = true;
      return 0;
    }
    // Empty values mean "keep". Without a due change fresh is "", so password and must_change
    // stay; with one, the new digest is stored and the flag cleared in the same statement.
    c.prepare(
         "UPDATE accounts SET display_name = CASE WHEN ?2 = '' THEN display_name ELSE ?2 END, "
         "password = CASE WHEN ?3 = '' THEN password ELSE ?3 END, "
         "must_change = CASE WHEN ?3 = '' THEN must_change ELSE 0 END WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, displayName)
        .bind(3, fresh)
        .run();
    // The expiry of 0 is not a deadline: the exchange does not look at it, and the cleanup in
    // issue() deletes only 'id' rows.
    c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'social', ?2, 0)")
        .bind(1, sha256Hex(token))
        .bind(2, uid)
        .run();
    return 0;
  });
  // The new round reads the digest again, so a password that was just replaced is now checked
  // against its successor.
  if (raced) return signIn(email, password, newPassword, displayName, nowMs);
  return {Status::Ok, token};
}

Identity::Login Identity::signUp(const std::string& displayName, const std::string& email,
                                 const std::string& password, int64_t nowMs) {
  using Status = Login::Status;
  const std::string key = loginKey(email);
  if (key.empty()) return {Status::EmailNeeded, ""};
  if (password.empty()) return {Status::PasswordNeeded, ""};
  if (password.size() < kMinPasswordBytes) return {Status::PasswordTooShort, ""};
  std::string fresh;
  if (!derivations_.run([&] { fresh = hashPassword(password); })) return {Status::Busy, ""};
  std::string token = randomToken();
  // The lookup and the insert share one write, and login_key is UNIQUE as well, so two sign-ups
  // for one email cannot both create an account. The hash is made beforehand, even if the email
  // proves taken.
  bool taken = store_.write([&](TreeStore::Writer& w) {
    auto& c = w.connection();
    auto& find = c.prepare("SELECT 1 FROM accounts WHERE login_key = ?1");
    find.bind(1, key);
    bool exists = find.step();
    find.reset();
    // An account keeps its owner, with a password or from before passwords alike.
    if (exists) return true;
    const std::string uid = randomText(28, kUidAlphabet);
    c.prepare(
         "INSERT INTO accounts(uid, login_key, display_name, email, photo_url, created, "
         "password) VALUES(?1, ?2, ?3, ?4, '', ?5, ?6)")
        .bind(1, uid)
        .bind(2, key)
        .bind(3, displayName)
        .bind(4, email)
        .bind(5, nowMs)
        .bind(6, fresh)
        .run();
    c.prepare("INSERT INTO tokens(digest, kind, uid, expires) VALUES(?1, 'social', ?2, 0)")
        .bind(1, sha256Hex(token))
        .bind(2, uid)
        .run();
    return false;
  });
  if (taken) return {Status::Taken, ""};
  return {Status::Ok, token};
}

// Returns the plain password, the only time it is available, or nullopt when no account matches.
// must_change makes the next password sign-in demand a new one.
std::optional<std::string> Identity::setOneTimePassword(const std::string& email) {
  const std::string key = loginKey(email);
  if (key.empty()) return std::nullopt;
  // No letters that read alike (0/O, 1/l/I): the operator passes it on by hand.
  const std::string password =
      randomText(16, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789");
  const std::string digest = hashPassword(password);
  bool changed = store_.write([&](TreeStore::Writer& w) {
    auto& c = w.connection();
    auto& find = c.prepare("SELECT 1 FROM accounts WHERE login_key = ?1");
    find.bind(1, key);
    const bool exists = find.step();
    find.reset();
    if (exists)
      c.prepare("UPDATE accounts SET password = ?2, must_change = 1 WHERE login_key = ?1")
          .bind(1, key)
          .bind(2, digest)
          .run();
    return exists;
  });
  if (!changed) return std::nullopt;
  return password;
}

// Runs inside the caller's write, so the token lookup and the new rows belong together. An empty
// refreshToken asks for a new one; otherwise the given token is handed back and its row stays as
// it is.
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
  // lifetime_ is in seconds and expires in milliseconds: a lifetime of 3600 adds 3600000 to nowMs.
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

// The 'social' token is not used up: exchanging it again gives another ID token and another
// refresh token.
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

// Opens its own read; the overload below works within a read the caller already has.
Identity::TokenState Identity::verify(const std::string& idToken, int64_t nowMs, std::string& uid) {
  return store_.read([&](TreeStore::Reader& r) { return verify(r, idToken, nowMs, uid); });
}

// uid is set for an expired token as well as a valid one and left untouched for an unknown one, so
// callers must go by the returned state.
Identity::TokenState Identity::verify(TreeStore::Reader& r, const std::string& idToken,
                                      int64_t nowMs, std::string& uid) {
  auto& find =
      r.connection().prepare("SELECT uid, expires FROM tokens WHERE digest = ?1 AND kind = 'id'");
  find.bind(1, sha256Hex(idToken));
  TokenState state = TokenState::Unknown;
  if (find.step()) {
    uid = find.text(0);
    // The expiry moment itself is too late: with expires 5000 the token is valid at 4999 and
    // expired at 5000.
    state = find.integer(1) > nowMs ? TokenState::Valid : TokenState::Expired;
  }
  find.reset();
  return state;
}

}  // namespace pobo::cloud
