// The local cloud under attack, over loopback, with the figures a red team looked at: eight
// 16 MiB write bodies at once (peak memory above idle), 60 guesses of one password sent
// together (how many were checked), a sign-up flood from many addresses (a probe's time and
// what the flood made), 100 streams that never read (memory while they are held and after they
// are cut), and a new client beside 17 addresses of idle sockets (its time). Prints figures
// and the goals beside them; asserts nothing. The memory figures are the process's own, so a
// part run alone gives the truest one: bench_attack_bench streams (or bombs, guesses, flood,
// idle).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "integration/memory_support.h"
#include "integration/raw_client.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using pobo::cloud::Json;
using pobo::test::RawClient;
const std::string kOp = "bench-operator";

double msSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

// Forgets the peak so far: the next VmHWM is the peak from now on.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// One request on its own connection from `from`; the answer's status (-1: none).
int request(int port, const std::string& text, const char* from = nullptr,
            std::chrono::milliseconds within = 30s) {
  RawClient c(port, from);
  if (c.fd < 0 || !c.send(text)) return -1;
  std::string answer = c.read(within, nullptr, "\r\n");
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
}

std::string post(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A loopback address of its own for client i (127.1.x.y).
std::string addressOf(int i) {
  return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

struct Cloud {
  std::filesystem::path dir;
  std::unique_ptr<pobo::cloud::LocalCloud> local;
  std::unique_ptr<pobo::cloud::CloudServer> server;
  explicit Cloud(const std::string& name, pobo::cloud::ServerLimits limits = {}) {
    dir = std::filesystem::temp_directory_path() /
          ("pobo_attack_bench_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = kOp;
    local = std::make_unique<pobo::cloud::LocalCloud>(o);
    auto* l = local.get();
    server = std::make_unique<pobo::cloud::CloudServer>(
        [l](const pobo::HttpRequest& r) { return l->handle(r); }, false, limits,
        [l](const pobo::HttpRequest& r, const std::shared_ptr<pobo::HttpStreamSink>& sink) {
          return l->stream(r, sink);
        });
    server->start("127.0.0.1", 0);
  }
  ~Cloud() {
    server.reset();
    local.reset();
    std::filesystem::remove_all(dir);
  }
  int port() const { return server->port(); }
};

void memoryBombs() {
  Cloud cloud("bombs");
  std::string bomb = "[0";
  while (bomb.size() + 3 < 16 * 1024 * 1024) bomb += ",0";
  bomb += "]";
  const std::string head =
      "PUT /db/bomb.json HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bomb.size()) +
      "\r\nConnection: close\r\n\r\n";
  const long idle = pobo::test::residentKb();
  resetPeak();
  std::latch go(8);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      RawClient c(cloud.port());
      go.arrive_and_wait();
      if (c.send(head)) c.send(bomb);
      std::string a = c.read(60s, nullptr, "\r\n");
      return a.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(a.substr(9, 3)) : -1;
    }));
  int refused = 0, turnedAway = 0;
  for (auto& a : answers) {
    int s = a.get();
    refused += s == 400;
    turnedAway += s == 503 || s == -1;
  }
  const bool alive = request(cloud.port(), "GET /generate_204 HTTP/1.1\r\nHost: x\r\n\r\n") == 204;
  std::printf(
      "memory bombs: 8 x 16 MiB at once: %d refused by count, %d turned away by the body "
      "budget; peak %.0f MB above idle (goal: under 256); server %s\n",
      refused, turnedAway, (pobo::test::peakResidentKb() - idle) / 1024.0,
      alive ? "alive" : "DOWN");
}

void guesses() {
  Cloud cloud("guesses");
  request(cloud.port(),
          post("/local/signup", R"({"email":"ada@example.com","password":"right one"})"));
  std::latch go(60);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 60; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      const std::string text = post(
          "/local/login",
          Json{{"email", "ada@example.com"}, {"password", "guess " + std::to_string(i)}}.dump());
      const std::string from = addressOf(i);
      go.arrive_and_wait();
      return request(cloud.port(), text, from.c_str());
    }));
  int checked = 0;
  for (auto& a : answers) checked += a.get() == 401;
  const int last = request(
      cloud.port(), post("/local/login", R"({"email":"ada@example.com","password":"right one"})"),
      "127.2.0.1");
  std::printf(
      "login throttle: 60 guesses at once: %d checked (goal: at most 5); the right "
      "password after them: %d\n",
      checked, last);
}

void signUpFlood() {
  Cloud cloud("flood");
  std::atomic<bool> stop{false};
  std::atomic<int> made{0}, busy{0}, limited{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 256; ++t)
    flood.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        const int n = t * 100000 + i;
        const std::string from = addressOf(n % 4000);
        int s = request(cloud.port(),
                        post("/local/signup", Json{{"email", "junk" + std::to_string(n) + "@x.org"},
                                                   {"password", "junk password"}}
                                                  .dump()),
                        from.c_str());
        made += s == 200;
        busy += s == 503;
        limited += s == 429;
      }
    });
  std::this_thread::sleep_for(500ms);  // the flood is under way
  // Probes on a connection of their own (new connections wait in the listen queue behind the
  // flood's: those are timed apart).
  std::vector<double> probes, connects;
  RawClient kept(cloud.port(), "127.3.0.2");
  const auto end = SteadyClock::now() + 3s;
  while (SteadyClock::now() < end) {
    auto t0 = SteadyClock::now();
    kept.send("GET /generate_204 HTTP/1.1\r\nHost: x\r\n\r\n");
    if (kept.read(5s, nullptr, "\r\n\r\n").rfind("HTTP/1.1 204", 0) == 0)
      probes.push_back(msSince(t0));
    t0 = SteadyClock::now();
    if (request(cloud.port(), "GET /generate_204 HTTP/1.1\r\nHost: x\r\n\r\n", "127.3.0.1") == 204)
      connects.push_back(msSince(t0));
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  for (auto& t : flood) t.join();
  std::sort(probes.begin(), probes.end());
  std::sort(connects.begin(), connects.end());
  auto median = [](const std::vector<double>& v) { return v.empty() ? 0 : v[v.size() / 2]; };
  auto most = [](const std::vector<double>& v) { return v.empty() ? 0 : v.back(); };
  std::printf(
      "sign-up flood (256 clients, 4000 addresses, 3.5 s): probe median %.1f ms, max "
      "%.1f ms over %zu probes (goal: within 100); on a new connection median %.1f ms, "
      "max %.1f ms; %d accounts made, %d told busy, %d limited\n",
      median(probes), most(probes), probes.size(), median(connects), most(connects), made.load(),
      busy.load(), limited.load());
}

void unreadStreams() {
  Cloud cloud("streams");
  std::vector<std::unique_ptr<RawClient>> readers;
  for (int i = 0; i < 100; ++i) {
    auto c = std::make_unique<RawClient>(cloud.port());
    int small = 4096;
    ::setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c->send("GET /db/s.json?auth=" + kOp +
            " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
    readers.push_back(std::move(c));
  }
  while (cloud.local->openStreams() < 100) std::this_thread::sleep_for(1ms);
  resetPeak();
  const long before = pobo::test::residentKb();
  const std::string value = Json(std::string(100 * 1024, 'x')).dump();
  const std::string put =
      "PUT /db/s.json?auth=" + kOp +
      " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(value.size()) +
      "\r\nConnection: close\r\n\r\n" + value;
  int writes = 0;
  const auto end = SteadyClock::now() + 60s;
  while (cloud.local->openStreams() > 0 && SteadyClock::now() < end) {
    request(cloud.port(), put);
    ++writes;
  }
  const long held = pobo::test::peakResidentKb();
  const size_t open = cloud.local->openStreams();
  readers.clear();
  auto until = SteadyClock::now() + 5s;
  while (cloud.server->connections() > 0 && SteadyClock::now() < until)
    std::this_thread::sleep_for(1ms);
  const long after = pobo::test::residentKb();
  std::printf(
      "100 unread streams: %d writes of 100 KB, %zu streams still open; peak %.2f MB "
      "per stream above the start (goal: at most 1), %.1f MB above the start after "
      "they closed\n",
      writes, open, (held - before) / 1024.0 / 100, (after - before) / 1024.0);
}

void idleSockets() {
  Cloud cloud("idle");
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int a = 0; a < 17; ++a)
    for (int i = 0; i < 250; ++i) {
      const std::string from = "127.4." + std::to_string(a) + ".1";
      idle.push_back(std::make_unique<RawClient>(cloud.port(), from.c_str()));
    }
  auto until = SteadyClock::now() + 10s;
  while (cloud.server->connections() < 3800 && SteadyClock::now() < until)
    std::this_thread::sleep_for(1ms);
  std::vector<double> ms;
  int served = 0;
  for (int i = 0; i < 20; ++i) {
    auto t0 = SteadyClock::now();
    served += request(cloud.port(), "GET /generate_204 HTTP/1.1\r\nHost: x\r\n\r\n", "127.5.0.1",
                      2s) == 204;
    ms.push_back(msSince(t0));
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "idle sockets: 17 addresses x 250 idle, %zu connections: %d of 20 new clients "
      "served, median %.1f ms, max %.1f ms (goal: within 100)\n",
      cloud.server->connections(), served, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  // One part by name ("streams"), or all of them.
  const std::string only = argc > 1 ? argv[1] : "";
  const std::pair<const char*, void (*)()> parts[] = {{"bombs", memoryBombs},
                                                      {"guesses", guesses},
                                                      {"flood", signUpFlood},
                                                      {"streams", unreadStreams},
                                                      {"idle", idleSockets}};
  for (const auto& [name, run] : parts)
    if (only.empty() || only == name) run();
  return 0;
}
