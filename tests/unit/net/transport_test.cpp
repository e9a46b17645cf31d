// The HTTP transports: real libcurl against a loopback cpp-httplib server, the in-process
// transport and the fault-injecting one. Every completion must arrive, once, on the thread
// the caller chose.
#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "net/CurlTransport.h"
#include "platform/Engine.h"
#include "platform/http/FaultyTransport.h"
#include "platform/http/InProcessTransport.h"
#include "unit/net/NetTestSupport.h"

namespace pobo {
namespace {

using test::Awaited;
using test::LoopbackServer;

// Pairs the response with the thread that delivered it, so tests can check both after the wait.
struct Completion {
  HttpResponse response;
  std::thread::id thread;
};

// Sends one request and waits for its completion on `pool`.
Completion roundTrip(HttpClient& client, HttpRequest req, WorkerPool& pool) {
  // The callback writes to this local through a reference, so the function has to stay here until
  // the completion has arrived. A missing completion is reported as a failure, and the caller then
  // gets an empty response.
  Awaited<Completion> got;
  client.send(
      std::move(req),
      [&](HttpResponse r) {
        got.set({std::move(r), std::this_thread::get_id()});
      },
      onWorkers(pool));
  auto c = got.wait();
  EXPECT_TRUE(c.has_value()) << "no completion";
  return c.value_or(Completion{});
}

class CurlTransportTest : public ::testing::Test {
 protected:
  // Sets up the routes before starting the server. /echo shows what arrived, with a status other
  // than 200 and two headers; /method returns the method and body; /moved redirects to /target;
  // /hang keeps its answer back until release().
  void SetUp() override {
    auto& s = server_.server();
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_header("X-One", "a");
      res.set_header("X-Two", "b");
      std::string body = req.method + "|" + req.get_header_value("X-First") + "|" +
                         req.get_header_value("X-Second") + "|" + req.body;
      res.set_content(body, "application/octet-stream");
    });
    auto echoMethod = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body, "text/plain");
    };
    s.Get("/method", echoMethod);
    s.Put("/method", echoMethod);
    s.Patch("/method", echoMethod);
    s.Delete("/method", echoMethod);
    s.Post("/method", echoMethod);
    s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.url("/target"), 302);
    });
    s.Get("/target", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
    s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(hangMutex_);
      // Checking the flag covers spurious wake-ups and a release() that came before the request.
      // The ten-second cap keeps a forgotten release from blocking the server for good.
      hangCv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    server_.start();
  }
  // Frees a handler still waiting in /hang, so that shutting the server down need not wait for its
  // ten seconds to run out.
  void TearDown() override { release(); }
  void release() {
    {
      // The flag changes under the mutex; otherwise the handler could check it, miss the
      // notification and then go to sleep. Notifying after the unlock lets the woken thread take
      // the mutex at once.
      std::lock_guard lock(hangMutex_);
      released_ = true;
    }
    hangCv_.notify_all();
  }

  LoopbackServer server_;
  WorkerPool pool_{1};
  std::mutex hangMutex_;
  std::condition_variable hangCv_;
  bool released_ = false;
};

TEST_F(CurlTransportTest, SendsHeadersAndRawBodyAndReturnsStatusHeadersBody) {
  CurlTransport curl;
  HttpRequest req;
  req.method = "POST";
  req.url = server_.url("/echo");
  req.headers = {{"X-First", "1"}, {"X-Second", "two words"}};
  // The length is given, 3 + 1 + 5 + 1 = 10 bytes, because the text holds a NUL that would end a
  // plain C string. The last byte is not valid UTF-8, so the body must pass through as raw bytes.
  req.body = std::string("raw\0bytes\xff", 10);
  auto c = roundTrip(curl, req, pool_);
  EXPECT_TRUE(c.response.completed()) << c.response.error;
  EXPECT_EQ(c.response.status, 201);
  // The server set "X-One"; asking in lower case checks that header names are compared without
  // regard to case.
  EXPECT_EQ(c.response.header("x-one"), "a");
  EXPECT_EQ(c.response.header("X-Two"), "b");
  EXPECT_EQ(c.response.body, "POST|1|two words|" + req.body);
  EXPECT_EQ(c.thread, *test::threadsOf(pool_, 1).begin());
}

TEST_F(CurlTransportTest, EachMethodArrivesWithItsBody) {
  CurlTransport curl;
  struct Case {
    const char* method;
    const char* body;
  } cases[] = {{"GET", ""}, {"PUT", "{\"a\":1}"}, {"PATCH", "{}"}, {"DELETE", ""}, {"POST", "x"}};
  for (auto& c : cases) {
    HttpRequest req;
    req.method = c.method;
    req.url = server_.url("/method");
    req.body = c.body;
    auto got = roundTrip(curl, req, pool_);
    EXPECT_EQ(got.response.status, 200) << c.method;
    EXPECT_EQ(got.response.body, std::string(c.method) + ":" + c.body);
  }
}

// Without the flag the caller gets the 302 itself with its Location header. The same request is
// then sent again with following switched on, which is possible because roundTrip() works on a
// copy.
TEST_F(CurlTransportTest, RedirectsAreFollowedOnlyWhenAsked) {
  CurlTransport curl;
  HttpRequest req;
  req.url = server_.url("/moved");
  auto kept = roundTrip(curl, req, pool_);
  EXPECT_EQ(kept.response.status, 302);
  EXPECT_EQ(kept.response.header("Location"), server_.url("/target"));
  req.followRedirects = true;
  auto followed = roundTrip(curl, req, pool_);
  EXPECT_EQ(followed.response.status, 200);
  EXPECT_EQ(followed.response.body, "arrived");
}

// No answer came, so the status stays 0 and the reason is in the error text. The completion still
// arrives on the pool's thread.
TEST_F(CurlTransportTest, RefusedConnectionFailsOnTheWorker) {
  CurlTransport curl;
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(test::unusedPort()) + "/x";
  auto c = roundTrip(curl, req, pool_);
  EXPECT_FALSE(c.response.completed());
  EXPECT_EQ(c.response.status, 0);
  EXPECT_NE(c.response.error.find("connect"), std::string::npos) << c.response.error;
  EXPECT_EQ(c.thread, *test::threadsOf(pool_, 1).begin());
}

TEST_F(CurlTransportTest, TimeOutFailsAfterTheRequestsLimit) {
  CurlTransport curl;
  HttpRequest req;
  req.url = server_.url("/hang");
  // Far below the ten seconds for which /hang holds its answer, so the client's limit ends the
  // exchange first.
  req.timeoutMs = 150;
  auto c = roundTrip(curl, req, pool_);
  EXPECT_FALSE(c.response.completed());
  EXPECT_NE(c.response.error.find("Timeout"), std::string::npos) << c.response.error;
}

TEST_F(CurlTransportTest, MainThreadDeliveryRunsInTheNextFrameOnly) {
  CurlTransport curl;
  Engine engine;
  HttpRequest req;
  req.url = server_.url("/target");
  std::atomic<bool> arrived{false};
  std::thread::id ranOn;
  HttpResponse got;
  curl.send(
      req,
      [&](HttpResponse r) {
        got = std::move(r);
        ranOn = std::this_thread::get_id();
        arrived = true;
      },
      onMainThread(engine));
  // Plays the part of the frame loop for at most 2000 rounds of 5 ms. The callback runs inside
  // drainPosted() on this thread, which is why ranOn must equal the test's own thread id.
  for (int i = 0; i < 2000 && !arrived; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.drainPosted();
  }
  ASSERT_TRUE(arrived);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(got.body, "arrived");
}

// Takes no callback and no delivery target; the response is the return value.
TEST_F(CurlTransportTest, BlockingSendWaitsForTheAnswer) {
  CurlTransport curl;
  HttpRequest req;
  req.url = server_.url("/target");
  HttpResponse r = curl.sendBlocking(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "arrived");
}

TEST_F(CurlTransportTest, ManyExchangesAtOnceAllComplete) {
  WorkerPool pool(4);  // outlives the transport's thread, which hands work to it
  CurlTransport curl;
  constexpr int kCount = 64;
  test::Countdown left(kCount);
  std::atomic<int> good{0};
  for (int i = 0; i < kCount; ++i) {
    HttpRequest req;
    req.method = "PUT";
    req.url = server_.url("/method");
    req.body = std::to_string(i);
    // `i` is captured by value because the loop moves on before the answer comes. Comparing the
    // body with that number shows that answers are not mixed up between exchanges that are open
    // together.
    curl.send(
        req,
        [&, i](HttpResponse r) {
          if (r.body == "PUT:" + std::to_string(i)) ++good;
          left.done();
        },
        onWorkers(pool));
  }
  ASSERT_TRUE(left.wait());
  EXPECT_EQ(good, kCount);
}

TEST_F(CurlTransportTest, ShutdownCancelsOpenExchanges) {
  // Declared outside the block because the cancelled exchange may complete on the pool after the
  // transport is gone.
  Awaited<HttpResponse> got;
  {
    CurlTransport curl;
    HttpRequest req;
    req.url = server_.url("/hang");
    curl.send(
        req, [&](HttpResponse r) { got.set(std::move(r)); }, onWorkers(pool_));
    // Gives the request time to reach /hang, so that destroying the transport meets an open
    // exchange. release() comes after the block, so the exchange cannot have ended with a normal
    // answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  release();
  auto r = got.wait();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, CurlTransport::cancelledText());
}

TEST(InProcessTransport, HandsTheRequestToTheHandlerAndNeverCompletesOnTheCallersStack) {
  std::atomic<bool> release{false};
  // Blocks until the test sets `release`. If send() ran the handler on the caller's stack, it
  // would not return and the test would stop here.
  InProcessTransport transport([&](const HttpRequest& r) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return test::answer(200, r.method + " " + r.target() + " " + r.body);
  });
  Awaited<Completion> got;
  HttpRequest req;
  req.method = "PUT";
  req.url = "http://local/db/a.json?x=1";
  req.body = "5";
  transport.send(
      req,
      [&](HttpResponse r) {
        got.set({std::move(r), std::this_thread::get_id()});
      },
      [](std::function<void()> fn) { fn(); });
  EXPECT_FALSE(got.isSet());  // send() returned before the handler answered
  release = true;
  auto c = got.wait();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->response.body, "PUT /db/a.json?x=1 5");
  // Delivery here calls the function directly, so the completion runs on the thread that ran the
  // handler, which must not be the caller's.
  EXPECT_NE(c->thread, std::this_thread::get_id());
}

// An exception in the handler must become a failed response with its text; the completion still
// has to arrive.
TEST(InProcessTransport, AThrowingHandlerEndsInANetworkError) {
  WorkerPool pool(1);
  InProcessTransport transport(
      [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("store is gone"); });
  auto c = roundTrip(transport, HttpRequest{}, pool);
  EXPECT_FALSE(c.response.completed());
  EXPECT_NE(c.response.error.find("store is gone"), std::string::npos);
}

TEST(FaultyTransport, EachFaultEndsTheWayABadNetworkDoes) {
  // The request's limit is 100 ms, so Slow with 30 ms gets through and Slow with 5000 ms ends as a
  // timeout. ResetMidBody keeps the part received before the break: the first three of the body's
  // seven characters, along with the error.
  struct Case {
    Fault fault;
    int slowMs;
    bool completed;
    const char* error;
    const char* body;
  } cases[] = {
      {Fault::None, 0, true, "", "{\"a\":1}"},
      {Fault::Timeout, 0, false, FaultyTransport::timeoutText(), ""},
      {Fault::Refused, 0, false, FaultyTransport::refusedText(), ""},
      {Fault::ResetMidBody, 0, false, FaultyTransport::resetText(), "{\"a"},
      {Fault::Slow, 30, true, "", "{\"a\":1}"},
      {Fault::Slow, 5000, false, FaultyTransport::timeoutText(), ""},
  };
  WorkerPool pool(1);
  auto inner = std::make_shared<InProcessTransport>(
      [](const HttpRequest&) { return test::answer(200, "{\"a\":1}"); });
  const auto worker = *test::threadsOf(pool, 1).begin();
  for (auto& c : cases) {
    FaultyTransport faulty(inner);
    faulty.always(c.fault);
    faulty.setSlowMs(c.slowMs);
    HttpRequest req;
    req.timeoutMs = 100;
    auto got = roundTrip(faulty, req, pool);
    SCOPED_TRACE(static_cast<int>(c.fault));
    EXPECT_EQ(got.response.completed(), c.completed);
    EXPECT_EQ(got.response.error, c.error);
    EXPECT_EQ(got.response.body, c.body);
    EXPECT_EQ(got.thread, worker);
  }
}

// Garbage is not a transport failure: the exchange completes, and detecting the bad body is left
// to whoever parses it.
TEST(FaultyTransport, GarbageBodyIsNotJson) {
  WorkerPool pool(1);
  auto inner = std::make_shared<InProcessTransport>(
      [](const HttpRequest&) { return test::answer(200, "{\"a\":1}"); });
  FaultyTransport faulty(inner, [](const HttpRequest&) { return Fault::GarbageBody; });
  auto got = roundTrip(faulty, HttpRequest{}, pool);
  EXPECT_TRUE(got.response.completed());
  // With exceptions switched off, parse() returns a discarded value for invalid JSON, which can be
  // tested directly.
  EXPECT_TRUE(nlohmann::json::parse(got.response.body, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace pobo
