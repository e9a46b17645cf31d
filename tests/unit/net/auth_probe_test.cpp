// The identity client (sign-in exchange, token refresh, errors) and the connectivity probe.
#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "net/CurlTransport.h"
#include "net/RestAuth.h"
#include "platform/http/FaultyTransport.h"
#include "platform/http/InProcessTransport.h"
#include "platform/log/Log.h"
#include "platform/services/ConnectivityProbe.h"
#include "platform/time/Clock.h"
#include "unit/net/NetTestSupport.h"

namespace pobo {
namespace {

using Json = nlohmann::json;
using test::answer;
using test::Awaited;
using test::queryOf;
using test::RecordingHandler;

// The key and the tokens in these tests carry the word SECRET, so the log test can look for one
// marker. The plus, slash and equals sign in kSocial mean something in form text, so the sign-in
// test reads the posted form back to see that they survive.
constexpr const char* kApiKey = "key-SECRET-91";
constexpr const char* kSocial = "fb+tok/SECRET=1";

const char* kSignedIn = R"({"localId":"u42","idToken":"id-SECRET-1","refreshToken":"rt-SECRET-1",
  "expiresIn":"3600","displayName":"Ada Obi","email":"ada@example.com",
  "photoUrl":"http://pics/ada"})";

class RestAuthTest : public ::testing::Test {
 protected:
  // Sign-in is told apart by its path, and whatever else arrives counts as a token refresh. A test
  // that installs its own answer replaces this one, so refreshes_ stands still from then on.
  void SetUp() override {
    fake_.setAnswer([this](const HttpRequest& r) {
      if (r.path() == "/v1/accounts:signInWithIdp") return answer(200, kSignedIn);
      ++refreshes_;
      return answer(200, R"({"id_token":"id-SECRET-2","refresh_token":"rt-SECRET-2",
                             "expires_in":"3600","user_id":"u42"})");
    });
  }
  std::shared_ptr<RestAuth> open(std::shared_ptr<HttpClient> transport = nullptr) {
    RestAuthOptions o;
    // The sign-in test expects a single slash between host and path, so the client has to cope
    // with an address that ends in one.
    o.authAddress = "http://id.test/";
    o.tokenAddress = "http://token.test";
    o.apiKey = kApiKey;
    o.transport = transport ? transport : std::make_shared<InProcessTransport>(fake_.handler());
    o.completions = onWorkers(pool_);
    // now_ counts seconds and the client wants milliseconds. A sign-in at the starting 1000 s with
    // a life of 3600 s therefore expires when now_ reaches 4600.
    o.nowMs = [this] { return int64_t{now_.load()} * 1000; };
    return RestAuth::create(o);
  }
  // Turns the asynchronous sign-in into a blocking call: the test thread sleeps until the
  // completion stores its result. The thread id is written before set(), so the caller can read it
  // once the wait has returned. Should no completion come within the wait limit, the result
  // carries the error "no completion".
  AuthResult signIn(RestAuth& auth, std::thread::id* ranOn = nullptr) {
    Awaited<AuthResult> got;
    auth.signInWithFacebook(kSocial, [&](const AuthResult& r) {
      if (ranOn) *ranOn = std::this_thread::get_id();
      got.set(r);
    });
    return got.wait().value_or(AuthResult{{}, "no completion", ""});
  }
  // An empty string is a real answer here, meaning that there is no usable token. A completion
  // that never comes gives "no answer" instead, so the two can't be confused in an expectation.
  std::string token(AuthService& auth) {
    Awaited<std::string> got;
    auth.idToken([&](std::string t) { got.set(std::move(t)); });
    return got.wait().value_or("no answer");
  }

  // With a single worker there is just one thread a completion can run on, which lets the sign-in
  // test compare thread ids.
  WorkerPool pool_{1};
  RecordingHandler fake_;
  // Atomic because the test moves the time forward while the client may read it from another
  // thread through nowMs.
  std::atomic<int64_t> now_{1000};
  std::atomic<int> refreshes_{0};
};

TEST_F(RestAuthTest, SignInSendsTheProviderExchangeAndKeepsTheSession) {
  auto auth = open();
  std::thread::id ranOn;
  auto r = signIn(*auth, &ranOn);
  ASSERT_FALSE(r.failed()) << r.error;
  EXPECT_EQ(r.user.userId, "u42");
  EXPECT_EQ(r.user.displayName, "Ada Obi");
  EXPECT_EQ(r.user.email, "ada@example.com");
  EXPECT_EQ(r.user.photoUrl, "http://pics/ada");
  // The completion must arrive on the pool given in the options, not on the test's thread or a
  // thread of the transport.
  EXPECT_EQ(ranOn, *test::threadsOf(pool_, 1).begin());
  EXPECT_TRUE(auth->signedIn());
  EXPECT_EQ(auth->currentUser().userId, "u42");

  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The key travels in the query, so the address is compared up to the question mark and the key
  // is checked on its own.
  EXPECT_EQ(seen[0].url.substr(0, seen[0].url.find('?')),
            "http://id.test/v1/accounts:signInWithIdp");
  EXPECT_EQ(queryOf(seen[0])["key"], kApiKey);
  Json body = Json::parse(seen[0].body);
  EXPECT_EQ(body["requestUri"], "http://localhost");
  EXPECT_EQ(body["returnSecureToken"], true);
  EXPECT_EQ(body["returnIdpCredential"], true);
  // postBody is a form packed inside a JSON string. Parsing it gives ordered pairs, so this also
  // fixes the order of the fields and that there are no others.
  auto form = parseQuery(body["postBody"].get<std::string>());
  ASSERT_EQ(form.size(), 2u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"access_token", kSocial}));
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"providerId", "facebook.com"}));

  // A fresh token is answered from the session, without another request.
  EXPECT_EQ(token(*auth), "id-SECRET-1");
  EXPECT_EQ(refreshes_, 0);
}

// The error keeps the service's whole message, while the code is the part before " : ", or the
// whole text where there is no such separator. Status 200 is not enough for success: an
// errorMessage, needConfirmation or missing ids still fail the sign-in. A 502 with a body that
// isn't JSON falls back to the status as its text.
TEST_F(RestAuthTest, FailuresCarryTheServiceCode) {
  struct Case {
    HttpResponse response;
    const char* error;
    const char* code;
  } cases[] = {
      {answer(400,
              R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE : bad token","errors":[]}})"),
       "INVALID_IDP_RESPONSE : bad token", "INVALID_IDP_RESPONSE"},
      {answer(400, R"({"error":{"code":400,"message":"OPERATION_NOT_ALLOWED"}})"),
       "OPERATION_NOT_ALLOWED", "OPERATION_NOT_ALLOWED"},
      {answer(200, R"({"errorMessage":"USER_DISABLED : gone","localId":"u1","idToken":"x"})"),
       "USER_DISABLED : gone", "USER_DISABLED"},
      {answer(200, R"({"localId":"u1","idToken":"x","needConfirmation":true})"),
       "NEED_CONFIRMATION : account exists with a different credential", "NEED_CONFIRMATION"},
      {answer(200, R"({"displayName":"no id"})"), "Malformed answer from the identity service",
       "Malformed answer from the identity service"},
      {answer(502, "<html>"), "HTTP 502", "HTTP 502"},
      {answer(200, "\x1f garbage"), "Malformed answer from the identity service",
       "Malformed answer from the identity service"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_.setAnswer([&](const HttpRequest&) { return c.response; });
    // A new client for each case, so no session carries over and the empty token below is due to
    // this failure alone.
    auto auth = open();
    auto r = signIn(*auth);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_FALSE(auth->signedIn());
    EXPECT_EQ(token(*auth), "");
  }
}

TEST_F(RestAuthTest, NetworkFailuresEndInAFailedSignIn) {
  for (Fault f : {Fault::Timeout, Fault::Refused, Fault::ResetMidBody}) {
    auto faulty =
        std::make_shared<FaultyTransport>(std::make_shared<InProcessTransport>(fake_.handler()));
    // Each request meets the fault, so the sign-in must fail although the fake underneath would
    // have answered it well.
    faulty->always(f);
    RestAuthOptions o;
    o.authAddress = "http://id.test";
    o.transport = faulty;
    o.completions = onWorkers(pool_);
    o.timeoutMs = 100;
    auto auth = RestAuth::create(o);
    auto r = signIn(*auth);
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(auth->signedIn());
  }
}

// Signed in at 1000 s, the token expires at 4600 s. At 4000 s it is still handed out, at 4400 s it
// is replaced first, so the refresh margin lies between 200 and 600 seconds.
TEST_F(RestAuthTest, TheTokenIsRefreshedBeforeItExpiresOnceForAllWaiters) {
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  now_ += 3000;  // 600 s left: still good
  EXPECT_EQ(token(*auth), "id-SECRET-1");
  EXPECT_EQ(refreshes_, 0);

  now_ += 400;  // 200 s left: refresh first
  test::Countdown left(8);
  std::mutex m;
  std::vector<std::string> got;
  for (int i = 0; i < 8; ++i) {
    // Eight requests are made without waiting in between, and they must share one refresh. The
    // callbacks may run on another thread, so the list is locked; each counts down only after its
    // push, so the list is complete once the wait succeeds.
    auth->idToken([&](std::string t) {
      {
        std::lock_guard lock(m);
        got.push_back(std::move(t));
      }
      left.done();
    });
  }
  ASSERT_TRUE(left.wait());
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(got, std::vector<std::string>(8, "id-SECRET-2"));

  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 2u);
  const auto& refresh = seen[1];
  EXPECT_EQ(refresh.url.substr(0, refresh.url.find('?')), "http://token.test/v1/token");
  EXPECT_EQ(queryOf(refresh)["key"], kApiKey);
  EXPECT_EQ(refresh.body, "grant_type=refresh_token&refresh_token=rt-SECRET-1");

  // Refreshed at 4400 s, the new token lasts until 8000 s. At 7400 s it has 600 s left, whereas a
  // life still counted from the sign-in would have ended at 4600 s.
  now_ += 3000;  // the new token's life counts from its refresh
  EXPECT_EQ(token(*auth), "id-SECRET-2");
  EXPECT_EQ(refreshes_, 1);
}

// Expiry is judged on the wall clock (Clock), which goes on while the machine sleeps.
TEST_F(RestAuthTest, ExpiryIsJudgedOnTheWallClock) {
  auto clock = std::make_shared<ManualClockSource>();
  clock->setUtc(2024, 5, 14, 10);
  Clock::setSource(clock);
  // nowMs is left unset, so the client has to fall back on Clock. The two hours below exceed the
  // token's one hour, which forces a refresh.
  RestAuthOptions o;
  o.authAddress = "http://id.test";
  o.tokenAddress = "http://token.test";
  o.transport = std::make_shared<InProcessTransport>(fake_.handler());
  o.completions = onWorkers(pool_);
  auto auth = RestAuth::create(o);
  ASSERT_FALSE(signIn(*auth).failed());
  EXPECT_EQ(token(*auth), "id-SECRET-1");
  clock->advanceMillis(2 * 3600 * 1000);  // two hours asleep
  EXPECT_EQ(token(*auth), "id-SECRET-2");
  EXPECT_EQ(refreshes_, 1);
  // The clock source is shared by the whole process, so the manual one must not stay in place for
  // later tests.
  Clock::setSource(nullptr);
}

// The service refused the current token: it is refreshed at once, though the client thought it
// good; a token already replaced is simply answered with the new one.
TEST_F(RestAuthTest, ARefusedTokenIsRefreshedAtOnce) {
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  auto refreshed = [&](const std::string& refused) {
    Awaited<std::string> got;
    auth->refreshIdToken(refused, [&](std::string t) { got.set(std::move(t)); });
    return got.wait().value_or("no answer");
  };
  EXPECT_EQ(refreshed("id-SECRET-1"), "id-SECRET-2");
  EXPECT_EQ(refreshes_, 1);
  // The refused token is no longer the current one, so the client can tell from comparing them
  // that a replacement already exists.
  EXPECT_EQ(refreshed("id-SECRET-1"), "id-SECRET-2");  // refreshed meanwhile: no new refresh
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(RestAuthTest, ARefusedRefreshEndsTheSession) {
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  fake_.setAnswer([](const HttpRequest&) {
    return answer(400, R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN"}})");
  });
  // At 4500 s the old token has 100 s left, inside the refresh margin. The service's refusal still
  // ends the session at once, and the remaining life is not used up.
  now_ += 3500;
  LogCapture log;
  EXPECT_EQ(token(*auth), "");
  EXPECT_FALSE(auth->signedIn());
  EXPECT_TRUE(log.contains("ID token refresh failed: INVALID_REFRESH_TOKEN"));
}

// Unlike a refused refresh, a 503 says nothing against the session, so the old token serves until
// its own expiry at 4600 s. At 4700 s there is nothing valid left to give and the answer is empty.
TEST_F(RestAuthTest, AFailedRefreshKeepsATokenThatIsStillValid) {
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  fake_.setAnswer([](const HttpRequest&) { return answer(503, "{}"); });
  now_ += 3500;  // 100 s left
  EXPECT_EQ(token(*auth), "id-SECRET-1");
  EXPECT_TRUE(auth->signedIn());
  now_ += 200;  // expired and still no refresh
  EXPECT_EQ(token(*auth), "");
}

TEST_F(RestAuthTest, ASignInDuringARefreshAnswersThoseWaiting) {
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  std::atomic<bool> release{false}, answered{false};
  // The refresh hangs in this handler until release is set, while sign-ins are still answered. Its
  // token has a text of its own, so the last check can tell whether it got into the session.
  fake_.setAnswer([&](const HttpRequest& r) {
    if (r.path() == "/v1/accounts:signInWithIdp") return answer(200, kSignedIn);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answered = true;
    return answer(200, R"({"id_token":"id-SECRET-stale","expires_in":"3600"})");
  });
  now_ += 3500;
  Awaited<std::string> waiting;
  auth->idToken([&](std::string t) { waiting.set(std::move(t)); });
  ASSERT_FALSE(signIn(*auth).failed());  // the refresh still hangs
  // release is still false here, so this answer can't have come from the refresh.
  EXPECT_EQ(waiting.wait(), "id-SECRET-1");
  release = true;
  while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let its completion arrive
  // waitIdle() covers only work already handed to the pool, hence the pause before it.
  pool_.waitIdle();
  EXPECT_EQ(token(*auth), "id-SECRET-1");  // the stale refresh did not replace the session
}

TEST_F(RestAuthTest, SignOutForgetsTheSessionAndTheProviderOutlivesTheService) {
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  TokenProvider provider = auth->tokenProvider();
  Awaited<std::string> first;
  provider([&](std::string t) { first.set(t); });
  EXPECT_EQ(first.wait(), "id-SECRET-1");
  auth->signOut();
  EXPECT_FALSE(auth->signedIn());
  EXPECT_EQ(auth->currentUser().userId, "");
  EXPECT_EQ(token(*auth), "");
  auth.reset();
  Awaited<std::string> after;
  // The service object has been let go, yet the provider must still call back, with an empty
  // token, rather than leave its caller waiting.
  provider([&](std::string t) { after.set(t); });
  EXPECT_EQ(after.wait(), "");
}

TEST_F(RestAuthTest, SecretsNeverReachTheLog) {
  LogCapture log;
  auto auth = open();
  ASSERT_FALSE(signIn(*auth).failed());
  fake_.setAnswer([](const HttpRequest&) {
    return answer(400, R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})");
  });
  now_ += 3500;
  token(*auth);
  // The options are filled by position, so this list depends on the order of the fields in
  // RestAuthOptions. The key is part of the request's URL, so an error text that quoted the URL
  // would give it away; a real connection failure puts that to the test.
  auto refused = RestAuth::create({"http://127.0.0.1:" + std::to_string(test::unusedPort()),
                                   "http://127.0.0.1:1",
                                   kApiKey,
                                   std::make_shared<CurlTransport>(),
                                   onWorkers(pool_),
                                   2000,
                                   300,
                                   {}});
  auto failed = signIn(*refused);
  ASSERT_TRUE(failed.failed());
  // Without any captured lines the search below would pass without checking anything.
  ASSERT_FALSE(log.lines().empty());
  auto texts = log.texts();
  texts.push_back(failed.error);  // the caller logs this one
  for (auto& line : texts)
    for (const char* secret : {kApiKey, kSocial, "SECRET"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// ---- the connectivity probe ----

TEST(ConnectivityProbe, OnlyA204IsOnline) {
  // Only a 204 that arrives intact counts. Other statuses, a plain 200 and a 302 among them, mean
  // offline, and so does a 204 whose transfer fails.
  struct Case {
    int status;
    Fault fault;
    bool online;
  } cases[] = {
      {204, Fault::None, true},          {200, Fault::None, false},    {302, Fault::None, false},
      {500, Fault::None, false},         {204, Fault::Timeout, false}, {204, Fault::Refused, false},
      {204, Fault::ResetMidBody, false},
  };
  for (auto& c : cases) {
    RecordingHandler fake([&](const HttpRequest&) { return answer(c.status, ""); });
    auto faulty =
        std::make_shared<FaultyTransport>(std::make_shared<InProcessTransport>(fake.handler()));
    faulty->always(c.fault);
    HttpConnectivityProbe probe(faulty, "http://probe.test/generate_204", 100);
    EXPECT_EQ(probe.isOnline(), c.online) << c.status << " " << static_cast<int>(c.fault);
    // Under a fault the request need not reach the fake, so what was sent is checked only for the
    // cases without one.
    if (c.fault == Fault::None) {
      ASSERT_EQ(fake.count(), 1u);
      EXPECT_EQ(fake.seen()[0].timeoutMs, 100);
      EXPECT_FALSE(fake.seen()[0].followRedirects);
    }
  }
}

TEST(ConnectivityProbe, ARedirectToA204IsNotFollowed) {
  test::LoopbackServer server;
  // The target address is built when a request comes in, since the port is known only after
  // start(). A client that followed this redirect would end at a 204 and wrongly report being
  // online.
  server.server().Get("/generate_204", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/real_204"), 302);
  });
  server.server().Get("/real_204",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.start();
  auto curl = std::make_shared<CurlTransport>();
  EXPECT_FALSE(HttpConnectivityProbe(curl, server.url("/generate_204")).isOnline());
  EXPECT_TRUE(HttpConnectivityProbe(curl, server.url("/real_204")).isOnline());
  EXPECT_FALSE(HttpConnectivityProbe(
                   curl, "http://127.0.0.1:" + std::to_string(test::unusedPort()) + "/generate_204")
                   .isOnline());
}

}  // namespace
}  // namespace pobo
