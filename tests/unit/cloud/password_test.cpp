// The local login's password: it opens the account, is stored only as a slow digest, and
// failed attempts are limited per account and per client address.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cloud/CloudServer.h"
#include "cloud/Password.h"
#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

// An empty password leaves the "password" key out of the body altogether, so the tests can send a
// login without one. The address goes into the kPeerHeader header, which is how a test picks the
// client address that failed attempts are counted against.
HttpResponse login(CloudFixture& f, const std::string& email, const std::string& password,
                   const std::string& address = "10.0.0.1") {
  Json body = {{"displayName", "Ada"}, {"email", email}};
  if (!password.empty()) body["password"] = password;
  return f.send("POST", "/local/login", body.dump(), {{kPeerHeader, address}});
}

TEST(LocalLoginPassword, OpensTheAccountAndIsStoredOnlyAsADigest) {
  CloudFixture f;
  EXPECT_EQ(login(f, "ada@example.com", "").status, 400);       // no password
  EXPECT_EQ(login(f, "ada@example.com", "short").status, 400);  // below 6 characters
  HttpResponse first = login(f, "ada@example.com", "correct horse");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(login(f, " ADA@example.com ", "correct horse").status, 200);
  HttpResponse wrong = login(f, "ada@example.com", "Correct horse");
  EXPECT_EQ(wrong.status, 401);
  // The message does not say which of the two was wrong, although the account exists here.
  EXPECT_EQ(Json::parse(wrong.body)["error"], "Wrong e-mail address or password");
  EXPECT_EQ(login(f, "bea@example.com", "another one").status, 200);

  // The digest is salted: the same password gives two different texts, both verifying.
  std::string a = hashPassword("same"), b = hashPassword("same");
  EXPECT_NE(a, b);
  EXPECT_TRUE(verifyPassword("same", a));
  EXPECT_TRUE(verifyPassword("same", b));
  EXPECT_FALSE(verifyPassword("Same", a));
  // A stored text that cannot be read as a digest must give false, not throw: empty, without the
  // "scrypt$" form, or with its last two fields empty as in the final entry.
  for (const char* bad : {"", "scrypt$1$8$1$AAAA$AAAA", "plain", "scrypt$16384$8$1$$"})
    EXPECT_FALSE(verifyPassword("same", bad)) << bad;
  std::ifstream in(f.dataFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // SQLite in write-ahead mode may keep recent pages in the "-wal" file, so both files are
  // searched as one text.
  std::ifstream wal(f.dataFile() + "-wal", std::ios::binary);
  bytes.append(std::istreambuf_iterator<char>(wal), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
  // Finding the digest's prefix proves that the bytes read do hold the stored account; without it
  // the search above would also pass on an empty read.
  EXPECT_NE(bytes.find("scrypt$"), std::string::npos);
}

TEST(LocalLoginPassword, AnAccountFromBeforePasswordsTakesTheFirstOne) {
  CloudFixture f;
  ASSERT_EQ(login(f, "old@example.com", "first password").status, 200);
  // The statement has no WHERE, so the digest of every account in this store is emptied.
  f.cloud().store().write([](TreeStore::Writer& w) {
    w.connection().exec("UPDATE accounts SET password = ''");
    return 0;
  });
  // With no digest stored, a login without a password is still refused. The next one that brings a
  // password sets it, and from then on the earlier password fails.
  EXPECT_EQ(login(f, "old@example.com", "").status, 400);
  EXPECT_EQ(login(f, "old@example.com", "claimed now").status, 200);
  EXPECT_EQ(login(f, "old@example.com", "first password").status, 401);
  EXPECT_EQ(login(f, "old@example.com", "claimed now").status, 200);
}

TEST(LocalLoginPassword, FailedAttemptsAreLimitedPerAccountAndPerAddress) {
  auto clock = std::make_shared<ManualClockSource>(1'800'000'000'000);
  CloudFixture f(clock);
  ASSERT_EQ(login(f, "ada@example.com", "right password").status, 200);
  for (int i = 0; i < LoginThrottle::kPerAccount; ++i)
    EXPECT_EQ(
        login(f, "ada@example.com", "guess " + std::to_string(i), "10.0.0." + std::to_string(i))
            .status,
        401);
  // The account is closed to everyone for a while, even with the right password.
  HttpResponse closed = login(f, "ada@example.com", "right password", "10.9.9.9");
  EXPECT_EQ(closed.status, 429);
  EXPECT_NE(closed.body.find("try again in 15 minutes"), std::string::npos) << closed.body;
  // The same address that was just refused for ada gets in as bea: the refusal belonged to the
  // account.
  EXPECT_EQ(login(f, "bea@example.com", "bea's password", "10.9.9.9").status, 200);
  clock->advanceMillis(LoginThrottle::kWindowMs);
  EXPECT_EQ(login(f, "ada@example.com", "right password").status, 200);

  // One address guessing across many accounts is closed, other addresses are not.
  for (int i = 0; i < LoginThrottle::kPerAddress; ++i) {
    std::string email = "p" + std::to_string(i) + "@example.com";
    ASSERT_EQ(login(f, email, "their password", "10.1.1.1").status, 200);
    EXPECT_EQ(login(f, email, "a guess", "10.6.6.6").status, 401);
  }
  EXPECT_EQ(login(f, "p0@example.com", "their password", "10.6.6.6").status, 429);
  EXPECT_EQ(login(f, "new@example.com", "a new one", "10.6.6.6").status, 429);
  // This address has made kPerAddress successful logins, which do not count towards its limit.
  EXPECT_EQ(login(f, "new@example.com", "a new one", "10.1.1.1").status, 200);
}

}  // namespace
}  // namespace pobo::cloud::test
