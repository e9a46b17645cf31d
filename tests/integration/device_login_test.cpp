// The device-login flow against a fake social graph on loopback: pending answers, too-fast
// polling, an expired code, a declined login, a cancel, and the stored token's expiry.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "headless/HeadlessWorld.h"
#include "headless/RecordingServices.h"
#include "net/CurlTransport.h"
#include "net/DeviceLogin.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/time/Clock.h"
#include "unit/net/NetTestSupport.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

// These four answers share code 31 and FakeGraph sends each with status 400, so the login has to
// tell them apart by error_subcode; the tests expect a different course for each.
const char* kPending = R"({"error":{"message":"pending","code":31,"error_subcode":1349174}})";
const char* kTooFast = R"({"error":{"message":"slow down","code":31,"error_subcode":1349172}})";
const char* kExpired = R"({"error":{"message":"expired","code":31,"error_subcode":1349152}})";
const char* kDeclined = R"({"error":{"message":"declined","code":31,"error_subcode":1349173}})";
// The lifetime of 3600 seconds is what the expiry check in PendingTwiceThenSuccess steps just
// past, and the word SECRET is what its log check searches for.
const char* kSuccess = R"({"access_token":"user-token-SECRET","expires_in":3600})";

// The graph's two device endpoints; poll answers are taken from a script, the last repeated.
class FakeGraph {
 public:
  // The script needs at least one answer, because the poll handler takes front() without looking
  // whether the deque is empty.
  explicit FakeGraph(std::deque<std::string> polls) : polls_(std::move(polls)) {
    auto& s = server_.server();
    s.Post("/device/login", [this](const httplib::Request& req, httplib::Response& res) {
      // Requests are handled on the server's side while the test thread calls codes() and polls(),
      // so both handlers and both counters take the mutex.
      std::lock_guard lock(mutex_);
      codeBodies.push_back(req.body);
      // Counted after the push, so numbering starts at 1: the third request gets device-code-3 and
      // ABCD-003, which lets a test see which code is on show.
      int n = static_cast<int>(codeBodies.size());
      res.set_content(Json{{"code", "device-code-" + std::to_string(n)},
                           {"user_code", "ABCD-00" + std::to_string(n)},
                           {"verification_uri", "https://social.example/device"},
                           {"expires_in", 420},
                           {"interval", 5}}
                          .dump(),
                      "application/json");
    });
    s.Post("/device/login_status", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      pollBodies.push_back(req.body);
      std::string answer = polls_.front();
      // The last answer stays in the script: {kExpired} expires every code handed out, and
      // {kPending} keeps a login waiting until it is cancelled.
      if (polls_.size() > 1) polls_.pop_front();
      // One side is a std::string, so this compares the text and not the pointers.
      res.status = answer == kSuccess ? 200 : 400;
      res.set_content(answer, "application/json");
    });
    // Started once both routes are in place, so no request can arrive before its handler exists.
    server_.start();
  }
  std::string url() const { return server_.url(""); }
  size_t codes() {
    std::lock_guard lock(mutex_);
    return codeBodies.size();
  }
  size_t polls() {
    std::lock_guard lock(mutex_);
    return pollBodies.size();
  }
  std::vector<std::string> codeBodies, pollBodies;  // read after the login ends

 private:
  std::mutex mutex_;
  std::deque<std::string> polls_;
  // Declared last and so destroyed first, while the mutex, the script and the recorded bodies its
  // handlers use still exist.
  test::LoopbackServer server_;
};

class RecordingPrompt : public SignInPrompt {
 public:
  void askIdentity(std::function<void(std::optional<SignInEntry>)> done) override {
    done(std::nullopt);
  }
  void showDeviceCode(const std::string& userCode, const std::string& uri,
                      std::function<void()> cancel) override {
    codes.push_back(userCode + " at " + uri);
    // Kept so that a test can close the dialog as the user would; a new code replaces the callback
    // of the one before.
    cancelLogin = std::move(cancel);
    open = true;
  }
  void showProblem(const std::string& text) override { problems.push_back(text); }
  void closePrompt() override { open = false; }
  std::vector<std::string> codes, problems;
  std::function<void()> cancelLogin;
  bool open = false;
};

class DeviceLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new store for each test, so a token saved by one test cannot make the next one start
    // logged in.
    Credentials::setStore(std::make_shared<MemoryCredentialStore>());
    clock_->setUtc(2024, 5, 14, 10);
    Clock::setSource(clock_);
  }
  void TearDown() override {
    // The client's keep-alive connections go before the server, which would wait for them.
    login_.reset();
    transport_.reset();
    graph_.reset();
    Clock::setSource(nullptr);
  }

  // The reference stays good until TearDown or another call of serve(), either of which destroys
  // the graph.
  FakeGraph& serve(std::deque<std::string> polls) {
    graph_ = std::make_unique<FakeGraph>(std::move(polls));
    return *graph_;
  }

  void open(FakeGraph& graph, int maxRestarts = 2) {
    DeviceLoginOptions o;
    o.graphUrl = graph.url();
    o.appId = "app-1";
    o.clientToken = "client-SECRET";
    o.http = transport_;
    o.maxRestarts = maxRestarts;
    // No waiting in tests: the delay is recorded and the poll posted at once.
    o.after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
      // Recorded in milliseconds, so the graph's interval of 5 seconds shows up as 5000.
      delays_.push_back(static_cast<int>(d.count()));
      fn();
    };
    login_ = DeviceSocialLogin::create(o);
    login_->setPrompt(&prompt_);
    bool initialised = false;
    login_->init(onMainThread(world_.engine()), [&] { initialised = true; }, {});
    ASSERT_TRUE(stepUntil([&] { return initialised; }));
  }
  // Steps the world until the login reports back, and returns nullopt if it never does, so callers
  // assert the result before reading it. EXPECT is used because gtest's fatal ASSERT macros need a
  // function returning void.
  std::optional<SocialLoginResult> logIn() {
    std::optional<SocialLoginResult> result;
    login_->logInWithReadPermissions({"public_profile", "email"},
                                     [&](const SocialLoginResult& r) { result = r; });
    EXPECT_TRUE(stepUntil([&] { return result.has_value(); }));
    return result;
  }
  // Each round steps the world before testing the condition, then sleeps 1 ms to give the network
  // side time to work. With 20000 rounds it gives up after 20 seconds at the earliest.
  bool stepUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 20000; ++i) {
      world_.step();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  HeadlessWorld world_;
  RecordingServicesGuard recording_;
  std::shared_ptr<ManualClockSource> clock_ = std::make_shared<ManualClockSource>();
  std::shared_ptr<CurlTransport> transport_ = std::make_shared<CurlTransport>();
  RecordingPrompt prompt_;
  std::vector<int> delays_;  // main thread
  std::unique_ptr<FakeGraph> graph_;
  std::shared_ptr<DeviceSocialLogin> login_;
  LogCapture log_;
};

TEST_F(DeviceLogin, PendingTwiceThenSuccess) {
  FakeGraph& graph = serve({kPending, kPending, kSuccess});
  open(graph);
  EXPECT_FALSE(login_->isLoggedIn());
  auto r = logIn();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->succeeded()) << r->error;
  EXPECT_EQ(graph.codes(), 1u);
  EXPECT_EQ(graph.polls(), 3u);
  // Three delays for three polls: the first poll waits for the interval too.
  EXPECT_EQ(delays_, (std::vector<int>{5000, 5000, 5000}));  // the answer's interval
  EXPECT_EQ(prompt_.codes, std::vector<std::string>{"ABCD-001 at https://social.example/device"});
  EXPECT_FALSE(prompt_.open);
  EXPECT_EQ((*recording_).browser->opened,
            std::vector<std::string>{"https://social.example/device?user_code=ABCD-001"});
  // The app id and client token travel as one value joined by a bar, which form encoding turns
  // into %7C; the comma between the permissions becomes %2C.
  EXPECT_EQ(graph.codeBodies[0], "access_token=app-1%7Cclient-SECRET&scope=public_profile%2Cemail");
  EXPECT_EQ(graph.pollBodies[0], "access_token=app-1%7Cclient-SECRET&code=device-code-1");
  EXPECT_TRUE(login_->isLoggedIn());
  EXPECT_EQ(login_->accessToken(), "user-token-SECRET");
  EXPECT_EQ(Credentials::store().get(DeviceSocialLogin::kTokenKey), "user-token-SECRET");
  // Both the client token and the user token contain this word, so one search covers the two.
  EXPECT_FALSE(log_.anyContains("SECRET"));

  // A later run finds the login; once it has expired it is dropped.
  login_ = DeviceSocialLogin::create(DeviceLoginOptions{});
  bool initialised = false;
  login_->init(onMainThread(world_.engine()), [&] { initialised = true; }, {});
  ASSERT_TRUE(stepUntil([&] { return initialised; }));
  // The new object was created with empty options and has not logged in itself, so its login can
  // only come from the credential store.
  EXPECT_TRUE(login_->isLoggedIn());
  // One second past the 3600 the graph granted; the manual clock makes the jump without waiting.
  clock_->advanceMillis(3601 * 1000);
  EXPECT_FALSE(login_->isLoggedIn());
  EXPECT_EQ(login_->accessToken(), "");
  login_->refreshCurrentAccessToken();
  EXPECT_EQ(Credentials::store().get(DeviceSocialLogin::kTokenKey), "");
}

TEST_F(DeviceLogin, PollingTooFastWaitsLonger) {
  FakeGraph& graph = serve({kTooFast, kPending, kSuccess});
  open(graph);
  auto r = logIn();
  ASSERT_TRUE(r && r->succeeded());
  // The too-fast answer adds 5000 to the wait, and the pending answer after it does not bring the
  // wait back down.
  EXPECT_EQ(delays_, (std::vector<int>{5000, 10000, 10000}));
}

TEST_F(DeviceLogin, ExpiredCodeStartsAgainThenGivesUp) {
  FakeGraph& graph = serve({kExpired});
  open(graph, 2);
  auto r = logIn();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->succeeded());
  EXPECT_FALSE(r->cancelled);
  EXPECT_EQ(r->error, "The code expired");
  EXPECT_EQ(graph.codes(), 3u);  // the first code and two new ones
  // Each code is polled once, since the first answer already says it expired.
  EXPECT_EQ(graph.polls(), 3u);
  EXPECT_EQ(prompt_.codes.size(), 3u);
  EXPECT_EQ(prompt_.codes.back(), "ABCD-003 at https://social.example/device");
  // Three codes expire but only the two restarts show a problem; the last expiry ends the login
  // and arrives as the result's error.
  EXPECT_EQ(prompt_.problems.size(), 2u);
  EXPECT_FALSE(prompt_.open);
  EXPECT_FALSE(login_->isLoggedIn());
  EXPECT_EQ(Credentials::store().get(DeviceSocialLogin::kTokenKey), "");
}

TEST_F(DeviceLogin, DeclinedLoginIsCancelled) {
  FakeGraph& graph = serve({kPending, kDeclined});
  open(graph);
  auto r = logIn();
  ASSERT_TRUE(r);
  // A refusal on the graph's side is reported by the same flag as closing the dialog.
  EXPECT_TRUE(r->cancelled);
  EXPECT_EQ(graph.polls(), 2u);
  EXPECT_FALSE(login_->isLoggedIn());
  EXPECT_FALSE(prompt_.open);
}

TEST_F(DeviceLogin, ClosingTheDialogStopsThePolling) {
  FakeGraph& graph = serve({kPending});
  open(graph);
  std::optional<SocialLoginResult> result;
  login_->logInWithReadPermissions({"public_profile", "email"},
                                   [&](const SocialLoginResult& r) { result = r; });
  // Waiting for a second poll shows that polling repeats before it is cancelled.
  ASSERT_TRUE(stepUntil([&] { return graph.polls() >= 2; }));
  ASSERT_TRUE(prompt_.cancelLogin);
  prompt_.cancelLogin();
  // No step lies between the cancel and this check, so the callback has to run inside
  // cancelLogin().
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->cancelled);
  size_t polls = graph.polls();
  // At least 100 ms of stepping. Since the test's delay hook runs each poll at once, polling that
  // went on would soon pass the limit below.
  for (int i = 0; i < 50; ++i) {
    world_.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(graph.polls(), polls + 1);  // one may have been on its way
  EXPECT_FALSE(login_->isLoggedIn());
}

TEST_F(DeviceLogin, WithoutConfigurationTheLoginFails) {
  // The graph would grant this login, so a failure with no code requested shows that the client
  // stopped before contacting it.
  FakeGraph& graph = serve({kSuccess});
  // appId and clientToken stay unset; the graph address and transport are given, so only the
  // missing identity can be the cause.
  DeviceLoginOptions o;
  o.graphUrl = graph.url();
  o.http = transport_;
  login_ = DeviceSocialLogin::create(o);
  login_->setPrompt(&prompt_);
  login_->init(onMainThread(world_.engine()), {}, {});
  auto r = logIn();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "The social login is not configured");
  EXPECT_EQ(graph.codes(), 0u);
}

}  // namespace
}  // namespace pobo
