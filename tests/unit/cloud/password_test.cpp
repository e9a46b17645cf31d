// The local login's password: signing up makes the account with it, signing in needs it, it is
// stored only as a slow digest, a known e-mail address cannot be told from an unknown one,
// attempts are counted before the check per account and per client address, and an account
// from before passwords opens only with the operator's one-time password.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <thread>

#include "cloud/CloudServer.h"
#include "cloud/DerivationPool.h"
#include "cloud/Password.h"
#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

HttpResponse post(CloudFixture& f, const std::string& route, const std::string& email,
                  const std::string& password, const std::string& address,
                  const std::string& newPassword = "") {
  Json body = {{"displayName", "Ada"}, {"email", email}};
  if (!password.empty()) body["password"] = password;
  if (!newPassword.empty()) body["newPassword"] = newPassword;
  return f.send("POST", route, body.dump(), {{kPeerHeader, address}});
}
HttpResponse login(CloudFixture& f, const std::string& email, const std::string& password,
                   const std::string& address = "10.0.0.1", const std::string& newPassword = "") {
  return post(f, "/local/login", email, password, address, newPassword);
}
HttpResponse signUp(CloudFixture& f, const std::string& email, const std::string& password,
                    const std::string& address = "10.0.0.1") {
  return post(f, "/local/signup", email, password, address);
}

TEST(LocalLoginPassword, SignUpMakesTheAccountAndSignInNeedsItsPassword) {
  CloudFixture f;
  EXPECT_EQ(signUp(f, "ada@example.com", "").status, 400);       // no password
  EXPECT_EQ(signUp(f, "ada@example.com", "short").status, 400);  // below 6 characters
  EXPECT_EQ(signUp(f, "  ", "long enough").status, 400);         // no address
  // Signing in never makes an account.
  EXPECT_EQ(login(f, "ada@example.com", "correct horse").status, 401);
  HttpResponse first = signUp(f, "ada@example.com", "correct horse");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(login(f, " ADA@example.com ", "correct horse").status, 200);
  // The address keeps its owner.
  EXPECT_EQ(signUp(f, "Ada@Example.com", "my own now").status, 409);
  EXPECT_EQ(login(f, "ada@example.com", "my own now").status, 401);

  // A wrong password and an unknown address answer alike, whatever their length.
  for (const char* guess : {"Correct horse", "x"}) {
    HttpResponse wrong = login(f, "ada@example.com", guess);
    HttpResponse unknown = login(f, "nobody@example.com", guess);
    EXPECT_EQ(wrong.status, 401) << guess;
    EXPECT_EQ(unknown.status, wrong.status) << guess;
    EXPECT_EQ(unknown.body, wrong.body) << guess;
    EXPECT_EQ(Json::parse(wrong.body)["error"], "Wrong e-mail address or password");
  }
  EXPECT_EQ(login(f, "ada@example.com", "").status, 400);
  EXPECT_EQ(login(f, "nobody@example.com", "").status, 400);

  // The digest is salted: the same password gives two different texts, both verifying.
  std::string a = hashPassword("same"), b = hashPassword("same");
  EXPECT_NE(a, b);
  EXPECT_TRUE(verifyPassword("same", a));
  EXPECT_TRUE(verifyPassword("same", b));
  EXPECT_FALSE(verifyPassword("Same", a));
  for (const char* bad : {"", "scrypt$1$8$1$AAAA$AAAA", "plain", "scrypt$16384$8$1$$"})
    EXPECT_FALSE(verifyPassword("same", bad)) << bad;
  std::ifstream in(f.dataFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream wal(f.dataFile() + "-wal", std::ios::binary);
  bytes.append(std::istreambuf_iterator<char>(wal), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
  EXPECT_NE(bytes.find("scrypt$"), std::string::npos);
}

TEST(LocalLoginPassword, AnAccountFromBeforePasswordsOpensOnlyWithTheOperatorsOneTimePassword) {
  CloudFixture f;
  ASSERT_EQ(signUp(f, "old@example.com", "first password").status, 200);
  f.cloud().store().write([](TreeStore::Writer& w) {
    w.connection().exec("UPDATE accounts SET password = ''");
    return 0;
  });
  // Whoever comes first with the address gets nothing, and is told what a stranger is told.
  HttpResponse taken = login(f, "old@example.com", "claimed now");
  EXPECT_EQ(taken.status, 401);
  EXPECT_EQ(taken.body, login(f, "nobody@example.com", "claimed now").body);
  EXPECT_EQ(login(f, "old@example.com", "claimed now").status, 401);
  EXPECT_EQ(signUp(f, "old@example.com", "claimed now").status, 409);

  EXPECT_FALSE(f.cloud().identity().setOneTimePassword("nobody@example.com"));
  auto once = f.cloud().identity().setOneTimePassword(" OLD@example.com");
  ASSERT_TRUE(once);
  EXPECT_GE(once->size(), 16u);
  // The right one-time password asks for a new one and signs nobody in until it is given.
  HttpResponse change = login(f, "old@example.com", *once, "10.0.0.2");
  EXPECT_EQ(change.status, 403);
  EXPECT_EQ(Json::parse(change.body)["reason"], "password_change");
  EXPECT_FALSE(Json::parse(change.body).contains("access_token"));
  EXPECT_EQ(login(f, "old@example.com", *once, "10.0.0.2", "short").status, 400);
  HttpResponse changed = login(f, "old@example.com", *once, "10.0.0.2", "the owner's own");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(login(f, "old@example.com", *once, "10.0.0.3").status, 401);
  EXPECT_EQ(login(f, "old@example.com", "the owner's own", "10.0.0.3").status, 200);
}

TEST(LocalLoginPassword, AttemptsAreLimitedPerAccountAndPerAddress) {
  auto clock = std::make_shared<ManualClockSource>(1'800'000'000'000);
  CloudFixture f(clock);
  ASSERT_EQ(signUp(f, "ada@example.com", "right password").status, 200);
  for (int i = 0; i < LoginThrottle::kPerAccount; ++i)
    EXPECT_EQ(
        login(f, "ada@example.com", "guess " + std::to_string(i), "10.0.0." + std::to_string(i))
            .status,
        401);
  // The account is closed to everyone for a while, even with the right password.
  HttpResponse closed = login(f, "ada@example.com", "right password", "10.9.9.9");
  EXPECT_EQ(closed.status, 429);
  EXPECT_NE(closed.body.find("try again in 15 minutes"), std::string::npos) << closed.body;
  ASSERT_EQ(signUp(f, "bea@example.com", "bea's password", "10.9.9.9").status, 200);
  EXPECT_EQ(login(f, "bea@example.com", "bea's password", "10.9.9.9").status, 200);
  clock->advanceMillis(LoginThrottle::kWindowMs);
  EXPECT_EQ(login(f, "ada@example.com", "right password").status, 200);

  // One address guessing across many accounts is closed, other addresses are not.
  for (int i = 0; i < LoginThrottle::kPerAddress; ++i) {
    std::string email = "p" + std::to_string(i) + "@example.com";
    ASSERT_EQ(signUp(f, email, "their password", "10.2.0." + std::to_string(i)).status, 200);
    EXPECT_EQ(login(f, email, "a guess", "10.6.6.6").status, 401);
  }
  EXPECT_EQ(login(f, "p0@example.com", "their password", "10.6.6.6").status, 429);
  EXPECT_EQ(signUp(f, "new@example.com", "a new one", "10.6.6.6").status, 429);
  EXPECT_EQ(login(f, "p0@example.com", "their password", "10.1.1.1").status, 200);

  // Sign-ups from one address make a few accounts an hour.
  for (int i = 0; i < LoginThrottle::kNewAccountsPerAddress; ++i)
    ASSERT_EQ(signUp(f, "n" + std::to_string(i) + "@example.com", "password", "10.7.7.7").status,
              200);
  HttpResponse flood = signUp(f, "one-more@example.com", "password", "10.7.7.7");
  EXPECT_EQ(flood.status, 429);
  EXPECT_NE(flood.body.find("new accounts"), std::string::npos) << flood.body;
  // A sign-up refused for a taken address costs no new account.
  EXPECT_EQ(signUp(f, "one-more@example.com", "password", "10.7.7.8").status, 200);
  clock->advanceMillis(LoginThrottle::kNewAccountWindowMs);
  EXPECT_EQ(signUp(f, "later@example.com", "password", "10.7.7.7").status, 200);
}

// Guesses sent at once: the count is taken before any password is checked, so no more than the
// limit are checked, and the right password sent last is refused with the rest.
TEST(LocalLoginPassword, GuessesSentTogetherAreCountedBeforeTheyAreChecked) {
  CloudFixture f;
  ASSERT_EQ(signUp(f, "ada@example.com", "right password", "10.0.0.1").status, 200);
  constexpr int kGuesses = 60;
  std::latch go(kGuesses);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < kGuesses; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      go.arrive_and_wait();
      return login(f, "ada@example.com", "guess " + std::to_string(i),
                   "10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250))
          .status;
    }));
  int checked = 0, refused = 0;
  for (auto& a : answers) {
    int status = a.get();
    checked += status == 401;
    refused += status == 429;
  }
  std::printf("[ figures ] %d guesses at once: %d checked, %d refused\n", kGuesses, checked,
              refused);
  EXPECT_LE(checked, LoginThrottle::kPerAccount);
  EXPECT_EQ(checked + refused, kGuesses);
  EXPECT_EQ(login(f, "ada@example.com", "right password", "10.4.0.1").status, 429);
}

// Wrong credentials from one address pause that address's credentials, the operator secret's
// included, so the secret cannot be guessed quickly; other addresses and the game's own
// in-process calls go on.
TEST(OperatorSecret, WrongCredentialsPauseTheAddress) {
  auto clock = std::make_shared<ManualClockSource>(1'800'000'000'000);
  CloudFixture f(clock);
  auto read = [&](const std::string& auth, const std::string& address) {
    HttpHeaders headers;
    if (!address.empty()) headers.emplace_back(kPeerHeader, address);
    return f.send("GET", "/db/info.json?auth=" + auth, "", headers).status;
  };
  const std::string secret = CloudFixture::kOperator;
  EXPECT_EQ(read(secret, "10.5.5.5"), 200);
  for (int i = 0; i < LoginThrottle::kCredentialFailuresPerAddress; ++i)
    EXPECT_EQ(read("guess-" + std::to_string(i), "10.5.5.5"), 401);
  EXPECT_EQ(read(secret, "10.5.5.5"), 429);
  EXPECT_EQ(read("guess", "10.5.5.5"), 429);
  EXPECT_EQ(read(secret, "10.5.5.6"), 200);
  for (int i = 0; i < 2 * LoginThrottle::kCredentialFailuresPerAddress; ++i)
    EXPECT_EQ(read("stale token", ""), 401);
  EXPECT_EQ(read(secret, ""), 200);
  clock->advanceMillis(LoginThrottle::kCredentialWindowMs);
  EXPECT_EQ(read(secret, "10.5.5.5"), 200);
}

TEST(DerivationPool, RunsAFewAtOnceAndRefusesWhenItsQueueIsFull) {
  DerivationPool pool(1, 1);
  std::latch inside(1), release(1);
  std::promise<bool> waiterRan;
  std::thread running([&] {
    pool.run([&] {
      inside.count_down();
      release.wait();
    });
  });
  inside.wait();
  std::atomic<bool> queued{false};
  std::thread waiter([&] { waiterRan.set_value(pool.run([&] { queued = true; })); });
  // Once the waiter holds the one place in the queue, a third caller is refused at once.
  while (pool.queued() == 0) std::this_thread::yield();
  bool ran = false;
  EXPECT_FALSE(pool.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
  release.count_down();
  running.join();
  waiter.join();
  EXPECT_TRUE(waiterRan.get_future().get());
  EXPECT_TRUE(queued);
}

}  // namespace
}  // namespace pobo::cloud::test
