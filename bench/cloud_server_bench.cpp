// The local cloud's server under load, over loopback: GET, PUT, PATCH and conditional-write
// throughput with p50/p99 at 1, 8 and 64 connections next to a static answer of the same
// server (the floor); the referral-code query at 1,000 and 100,000 players; and a probe's
// time while 40 slow-header clients and 2,000 idle sockets are connected. Prints figures and
// the goals beside them; asserts nothing.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"

namespace {

using Clock = std::chrono::steady_clock;
using pobo::cloud::Json;
const std::string kOp = "bench-operator";

struct Figures {
  double perSecond = 0, p50 = 0, p99 = 0;
  long failures = 0;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(at), v.end());
  return v[at];
}

// `clients` threads, each on its own keep-alive connection, run `step` for `seconds`.
using Step = std::function<bool(httplib::Client&, int client, int i)>;
Figures measure(int port, int clients, double seconds, const Step& step) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<long> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(30);
      for (int i = 0; !stop; ++i) {
        auto t0 = Clock::now();
        if (!step(client, c, i)) ++failures;
        latencies[static_cast<size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  Figures f;
  f.perSecond = static_cast<double>(all.size()) / elapsed;
  f.p50 = percentile(all, 0.5);
  f.p99 = percentile(all, 0.99);
  f.failures = failures;
  return f;
}

void print(const std::string& name, int clients, const Figures& f, const Figures* floor) {
  std::printf("%-24s %5d %10.0f %9.3f %9.3f %6ld", name.c_str(), clients, f.perSecond, f.p50, f.p99,
              f.failures);
  if (floor) std::printf("   %.2fx floor", f.perSecond / floor->perSecond);
  std::printf("\n");
}

int rawConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The median time of the referral-code query with `players` records in the store.
double codeQueryMs(pobo::cloud::LocalCloud& cloud, int& have, int players, int port) {
  cloud.store().write([&](pobo::cloud::TreeStore::Writer& w) {
    for (; have < players; ++have) {
      std::string uid = "player" + std::to_string(have);
      Json rec = {{"name", "p" + std::to_string(have)},
                  {"id", uid},
                  {"refID", "code" + std::to_string(have)},
                  {"score", have % 977},
                  {"cash", 5},
                  {"email", uid + "@example.com"}};
      w.set({"users", uid}, pobo::cloud::normalize(rec, nullptr, 0, 2));
    }
    return 0;
  });
  httplib::Client client("127.0.0.1", port);
  std::vector<double> times;
  for (int i = 0; i < 300; ++i) {
    std::string code = "code" + std::to_string((i * 7919) % players);
    std::string target =
        "/db/users.json?orderBy=%22refID%22&equalTo=%22" + code + "%22&limitToFirst=1&auth=" + kOp;
    auto t0 = Clock::now();
    auto r = client.Get(target.c_str());
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r || r->status != 200 || r->body.find(code) == std::string::npos) return -1;
  }
  return percentile(times, 0.5);
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() /
             ("pobo_cloud_server_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  pobo::cloud::ServerLimits limits;
  limits.maxPerAddress = 5000;  // every client here comes from 127.0.0.1
  limits.maxConnections = 5000;
  limits.requestDeadline = std::chrono::seconds(30);

  const std::string record =
      R"({"name":"ada","id":"ID","refID":"","referredBy":"","email":"ada@example.com","photoUrl":"","score":1200,"gems":50,"cash":12.5,"games":7})";
  pobo::cloud::CloudServer floor(
      [&](const pobo::HttpRequest&) {
        pobo::HttpResponse r;
        r.status = 200;
        r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        r.body = record;
        return r;
      },
      false, limits);
  if (!floor.start()) return 1;

  pobo::cloud::LocalCloudOptions options;
  options.dataFile = (dir / "cloud.sqlite").string();
  options.operatorSecret = kOp;
  pobo::cloud::LocalCloud cloud(options);
  pobo::cloud::CloudServer server([&](const pobo::HttpRequest& r) { return cloud.handle(r); },
                                  false, limits);
  if (!server.start()) return 1;
  const int port = server.port();
  const double kSeconds = 2.0;
  const std::string auth = "?auth=" + kOp;
  auto node = [&](int c) { return "/db/bench/n" + std::to_string(c) + ".json" + auth; };
  {
    httplib::Client setup("127.0.0.1", port);
    for (int c = 0; c < 64; ++c) setup.Put(node(c).c_str(), record, "application/json");
  }

  std::printf("%-24s %5s %10s %9s %9s %6s\n", "workload", "conns", "requests/s", "p50 ms", "p99 ms",
              "fails");
  for (int clients : {1, 8, 64}) {
    Figures floorGet = measure(floor.port(), clients, kSeconds, [](httplib::Client& c, int, int) {
      auto r = c.Get("/static");
      return r && r->status == 200;
    });
    Figures get = measure(port, clients, kSeconds, [&](httplib::Client& c, int id, int) {
      auto r = c.Get(node(id).c_str());
      return r && r->status == 200;
    });
    Figures put = measure(port, clients, kSeconds, [&](httplib::Client& c, int id, int i) {
      Json v = Json::parse(record);
      v["score"] = i;
      auto r = c.Put(node(id).c_str(), v.dump(), "application/json");
      return r && r->status == 200;
    });
    Figures patch = measure(port, clients, kSeconds, [&](httplib::Client& c, int id, int i) {
      Json v = {{"score", i},
                {"gems", i % 50},
                {"transactions/t" + std::to_string(i % 20) + "/info", "bench"}};
      auto r = c.Patch(node(id).c_str(), v.dump(), "application/json");
      return r && r->status == 200;
    });
    // Conditional writes as the transactions send them: each carries the ETag of the last.
    std::vector<std::string> etags(static_cast<size_t>(clients));
    Figures conditional = measure(port, clients, kSeconds, [&](httplib::Client& c, int id, int i) {
      std::string& tag = etags[static_cast<size_t>(id)];
      if (tag.empty()) {
        auto cur = c.Get(node(id).c_str(), {{"X-Firebase-ETag", "true"}});
        if (!cur) return false;
        tag = cur->get_header_value("ETag");
      }
      Json v = Json::parse(record);
      v["games"] = i;
      auto r = c.Put(node(id).c_str(), {{"if-match", tag}, {"X-Firebase-ETag", "true"}}, v.dump(),
                     "application/json");
      if (!r) return false;
      tag = r->get_header_value("ETag");
      return r->status == 200;
    });
    print("floor GET (static)", clients, floorGet, nullptr);
    print("GET", clients, get, &floorGet);
    print("PUT (durable)", clients, put, nullptr);
    print("PATCH (durable)", clients, patch, nullptr);
    print("conditional PUT", clients, conditional, nullptr);
    static Figures putOne;
    if (clients == 1) putOne = put;
    if (clients == 64)
      std::printf("  PUT at 64 connections: %.1fx the one-connection rate\n",
                  put.perSecond / putOne.perSecond);
  }

  int have = 0;
  double small = codeQueryMs(cloud, have, 1000, port);
  double large = codeQueryMs(cloud, have, 100000, port);
  std::printf(
      "referral-code query, median of 300: %.3f ms at 1,000 players, %.3f ms at "
      "100,000 (%.2fx)\n",
      small, large, large / small);

  // Slow-header clients and idle sockets, then probes.
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    int fd = rawConnect(port);
    if (fd < 0) continue;
    const char* partial = "GET /generate_204 HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    (void)!::write(fd, partial, std::strlen(partial));
    held.push_back(fd);
  }
  for (int i = 0; i < 2000; ++i) {
    int fd = rawConnect(port);
    if (fd >= 0) held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> probes;
  for (int i = 0; i < 50; ++i) {
    httplib::Client probe("127.0.0.1", port);
    auto t0 = Clock::now();
    auto r = probe.Get("/generate_204");
    probes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r || r->status != 204) probes.back() = 1e9;
  }
  std::printf(
      "probe with %zu slow and idle sockets held (%zu open at the server): median %.3f ms, "
      "worst %.3f ms\n",
      held.size(), server.connections(), percentile(probes, 0.5),
      *std::max_element(probes.begin(), probes.end()));
  for (int fd : held) ::close(fd);

  std::printf(
      "goals: GET >= 0.6x floor at every concurrency, p99 <= 5 ms at 64; PUT at 64 >= 5x one "
      "connection, p99 <= 50 ms; indexed query at 100,000 within 2x of 1,000; probe < 100 ms\n");
  server.stop();
  floor.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
