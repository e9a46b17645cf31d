// The local cloud behind its HTTP server against hostile clients over loopback: write bodies
// built to exhaust memory, a client naming another address in a forwarded-address header,
// streams that never read, and idle sockets from many addresses.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "integration/memory_support.h"
#include "integration/raw_client.h"

namespace pobo {
namespace {

using namespace std::chrono_literals;

// A PUT sent from the caller's buffer as it is (no copy of the body on this side, so that the
// process's memory shows the server's share); the answer's status, or -1 when the connection
// was closed first.
int rawPut(int port, const std::string& target, const std::string& body) {
  test::RawClient c(port);
  if (c.fd < 0) return -1;
  const std::string head =
      "PUT " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  if (c.send(head)) c.send(body);
  const std::string answer = c.read(30s, nullptr, "\r\n");
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::stoi(answer.substr(9, 3));
}

class CloudUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo_attack_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir_ / "cloud.sqlite").string();
    o.operatorSecret = "attack-operator";
    cloud_ = std::make_unique<cloud::LocalCloud>(o);
  }
  void TearDown() override {
    server_.reset();
    cloud_.reset();
    std::filesystem::remove_all(dir_);
  }
  void serve(cloud::ServerLimits limits = {}) {
    server_ = std::make_unique<cloud::CloudServer>(
        [this](const HttpRequest& r) { return cloud_->handle(r); }, false, limits);
    ASSERT_TRUE(server_->start("127.0.0.1", 0)) << server_->error();
  }

  std::filesystem::path dir_;
  std::unique_ptr<cloud::LocalCloud> cloud_;
  std::unique_ptr<cloud::CloudServer> server_;
};

// Eight anonymous 16 MiB writes of [0,0,...] at once: each is refused (counted as it is read,
// or turned away by the body budget before it is read), the server keeps serving, and its
// memory stays near the bodies themselves.
TEST_F(CloudUnderAttack, EightMemoryBombsAtOnceAreRefusedAndTheServerStaysUp) {
  // The whole-request deadline is not what this checks: on a busy machine (or under a
  // sanitizer) sending 16 MiB can take longer than the shipped 10 s, and every bomb would be
  // cut before the server could count one.
  cloud::ServerLimits limits;
  limits.requestDeadline = std::chrono::minutes(2);
  serve(limits);
  std::string bomb = "[0";
  bomb.reserve(16 * 1024 * 1024);
  while (bomb.size() + 3 < 16 * 1024 * 1024) bomb += ",0";
  bomb += "]";
  const long idleKb = test::peakResidentKb();
  constexpr int kBombs = 8;
  std::latch go(kBombs);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < kBombs; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return rawPut(server_->port(), "/db/bomb.json", bomb);
    }));
  int counted = 0, turnedAway = 0;
  for (auto& a : answers) {
    const int status = a.get();
    counted += status == 400;
    turnedAway += status == 503 || status == -1;  // refused before its body was read
    EXPECT_TRUE(status == 400 || status == 503 || status == -1) << status;
  }
  const long peakKb = test::peakResidentKb();
  std::printf(
      "[ figures ] %d bombs of 16 MiB: %d counted and refused, %d turned away; peak %ld MB "
      "above idle (goal: under 256)\n",
      kBombs, counted, turnedAway, (peakKb - idleKb) / 1024);
  EXPECT_GE(counted, 1);
  httplib::Client probe("127.0.0.1", server_->port());
  auto res = probe.Get("/generate_204");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  auto nothing = probe.Get("/db/bomb.json?auth=attack-operator");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->body, "null");
}

// Write bodies are counted before anyone is asked and before they are parsed: too many values,
// too deep a nesting and a broken text are refused with their reasons, and an anonymous write
// of a bounded body is refused for its caller.
TEST_F(CloudUnderAttack, WriteBodiesAreCountedBeforeTheyAreParsed) {
  serve();
  httplib::Client c("127.0.0.1", server_->port());
  std::string many = "{";
  for (size_t i = 0; i <= 2 * cloud::LocalCloud::kMaxLeavesPerWrite; ++i)
    many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":null";
  many += "}";
  const std::string deep = std::string(40, '[') + "1" + std::string(40, ']');
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {many, 400, "Data to write has more than 20000 values; write it in smaller parts."},
      {deep, 400, "Invalid data; path is deeper than 32 levels."},
      {"[1,2", 400, "Invalid data; couldn't parse JSON object, array, or value."},
      {"{\"a\":1}", 401, "Permission denied"},
  };
  for (const auto& k : cases) {
    auto res = c.Put("/db/users/someone.json", k.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status) << k.body.substr(0, 40);
    EXPECT_EQ(cloud::Json::parse(res->body, nullptr, false).value("error", ""), k.error);
  }
}

// The body budget is shared by every connection: a body that would pass it waits for nobody,
// it is refused before it is read, and the room comes back when the bodies are answered.
TEST_F(CloudUnderAttack, TheBodyBudgetTurnsAwayWhatItCannotHold) {
  cloud::ServerLimits limits;
  limits.maxBodyBytesInFlight = 1000;
  serve(limits);
  httplib::Client c("127.0.0.1", server_->port());
  auto big = c.Put("/db/x.json", std::string(1001, ' ') + "1", "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 503);
  EXPECT_EQ(big->get_header_value("Retry-After"), "1");
  for (int i = 0; i < 5; ++i) {
    auto fits =
        c.Put("/db/x.json?auth=attack-operator", std::string(900, ' ') + "1", "application/json");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200) << "the budget came back after the last answer";
  }
}

// Only the proxy a setting names may say who its client is.
TEST(ForwardedAddress, IsTrustedOnlyFromTheNamedProxy) {
  auto peerOf = [](const std::string& proxy, const std::string& forwarded) {
    cloud::ServerLimits limits;
    limits.trustedProxy = proxy;
    cloud::CloudServer server(
        [](const HttpRequest& r) {
          HttpResponse out;
          out.status = 200;
          out.body = r.header(cloud::kPeerHeader);
          return out;
        },
        false, limits);
    EXPECT_TRUE(server.start("127.0.0.1", 0));
    httplib::Client c("127.0.0.1", server.port());
    httplib::Headers headers;
    if (!forwarded.empty()) headers.emplace("X-Forwarded-For", forwarded);
    headers.emplace(cloud::kPeerHeader, "6.6.6.6");  // a client's own never passes
    auto res = c.Get("/who", headers);
    return res ? res->body : "";
  };
  EXPECT_EQ(peerOf("", "203.0.113.9"), "127.0.0.1");
  EXPECT_EQ(peerOf("10.9.9.9", "203.0.113.9"), "127.0.0.1");
  EXPECT_EQ(peerOf("127.0.0.1", "203.0.113.9"), "203.0.113.9");
  // The proxy appends the address it saw last; what the client wrote before it is ignored.
  EXPECT_EQ(peerOf("127.0.0.1", "1.2.3.4, 203.0.113.9"), "203.0.113.9");
  EXPECT_EQ(peerOf("127.0.0.1", "not an address"), "127.0.0.1");
  EXPECT_EQ(peerOf("127.0.0.1", ""), "127.0.0.1");
}

// A stream whose reader takes nothing is cut once its unsent bytes pass the budget, and its
// connection goes; a first event larger than the budget still reaches a reader that keeps up.
TEST(SlowStreamReaders, AreCutAtTheirBudget) {
  cloud::ServerLimits limits;
  limits.maxStreamBacklog = 64 * 1024;
  std::mutex m;
  std::vector<std::shared_ptr<HttpStreamSink>> sinks;
  cloud::CloudServer server(
      [](const HttpRequest&) { return HttpResponse{}; }, false, limits,
      [&](const HttpRequest&,
          const std::shared_ptr<HttpStreamSink>& sink) -> std::optional<HttpResponse> {
        sink->begin({{"Content-Type", "text/event-stream"}});
        std::lock_guard lock(m);
        sinks.push_back(sink);
        return std::nullopt;
      });
  ASSERT_TRUE(server.start("127.0.0.1", 0));
  auto open = [&](size_t n) {
    auto c = std::make_unique<test::RawClient>(server.port());
    int small = 4096;
    ::setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c->send("GET /s HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
    auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard lock(m);
        if (sinks.size() == n) return c;
      }
      if (std::chrono::steady_clock::now() > until) return std::unique_ptr<test::RawClient>();
      std::this_thread::yield();
    }
  };
  auto reader = open(1);
  ASSERT_TRUE(reader);
  const std::string big = "data: " + std::string(200 * 1024, 'x') + "\n\n";
  EXPECT_TRUE(sinks[0]->write(big)) << "the first event, larger than the budget";
  EXPECT_EQ(reader->read(10s, nullptr, std::string(2000, 'x')).find(std::string(2000, 'x')) !=
                std::string::npos,
            true);

  auto silent = open(2);
  ASSERT_TRUE(silent);
  const std::string event = "data: " + std::string(16 * 1024, 'y') + "\n\n";
  int written = 0;
  while (written < 100000 && sinks[1]->write(event)) ++written;
  std::printf(
      "[ figures ] a reader that takes nothing is cut after %d events of 16 KiB (budget "
      "64 KiB beyond what the kernel holds)\n",
      written);
  EXPECT_LT(written, 100000);
  EXPECT_TRUE(sinks[1]->closed());
  bool closed = false;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       !closed && std::chrono::steady_clock::now() < until;)
    silent->read(100ms, &closed);
  EXPECT_TRUE(closed) << "the cut stream's connection ends";
}

// Seventeen addresses each hold idle sockets up to their limit, together past the server's
// total: a new client is still served, the connections idle the longest make room for it, and
// an open stream (not idle, however quiet) keeps its connection.
TEST(IdleSockets, FromManyAddressesMakeRoomForANewClient) {
  cloud::ServerLimits limits;
  limits.maxConnections = 64;
  limits.maxPerAddress = 4;
  std::vector<std::shared_ptr<HttpStreamSink>> streams;
  std::mutex streamsMutex;
  cloud::CloudServer server(
      [](const HttpRequest&) {
        HttpResponse out;
        out.status = 204;
        return out;
      },
      false, limits,
      [&](const HttpRequest&,
          const std::shared_ptr<HttpStreamSink>& sink) -> std::optional<HttpResponse> {
        sink->begin({{"Content-Type", "text/event-stream"}});
        sink->write("event: put\ndata: null\n\n");
        std::lock_guard lock(streamsMutex);
        streams.push_back(sink);
        return std::nullopt;
      });
  ASSERT_TRUE(server.start("127.0.0.1", 0));
  // The oldest connection of all is a stream.
  test::RawClient stream(server.port(), "127.0.0.100");
  stream.send("GET /db/m.json HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
  ASSERT_NE(stream.read(5s, nullptr, "data: null").find("data: null"), std::string::npos);
  std::vector<std::unique_ptr<test::RawClient>> idle;
  for (int a = 1; a <= 17; ++a)
    for (int i = 0; i < 4; ++i)
      idle.push_back(std::make_unique<test::RawClient>(server.port(),
                                                       ("127.0.1." + std::to_string(a)).c_str()));
  auto until = std::chrono::steady_clock::now() + 10s;
  while (server.connections() < limits.maxConnections - limits.maxConnections / 16 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  const auto t0 = std::chrono::steady_clock::now();
  test::RawClient fresh(server.port(), "127.0.2.1");
  fresh.send("GET /generate_204 HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answer = fresh.read(10s, nullptr, "\r\n\r\n");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "[ figures ] new client beside 17 addresses of idle sockets: answered in %.1f ms "
      "(goal: within 100)\n",
      ms);
  EXPECT_EQ(answer.rfind("HTTP/1.1 204", 0), 0u) << answer;
  EXPECT_LE(server.connections(), limits.maxConnections);
  // The stream is still open: a keep-alive written now reaches it.
  {
    std::lock_guard lock(streamsMutex);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0]->write("event: keep-alive\ndata: null\n\n"));
  }
  bool closed = false;
  EXPECT_NE(stream.read(5s, &closed, "keep-alive").find("keep-alive"), std::string::npos);
  EXPECT_FALSE(closed);
}

}  // namespace
}  // namespace pobo
