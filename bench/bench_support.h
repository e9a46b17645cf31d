#pragma once
// Shared by the loopback benchmarks: clients on keep-alive connections running a step, the
// figures they give, and the floor (a plain file served and rewritten by the same kind of HTTP
// server, without the cloud behind it).
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pobo::bench {

using SteadyClock = std::chrono::steady_clock;

struct Figures {
  double perSecond = 0, medianMs = 0;
  long failures = 0;
  double p99Ms = 0;
};

// `clients` threads, each on its own keep-alive connection, run `step` `count` times.
template <class Step>
Figures measure(int port, int clients, int count, Step step) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<long> failures{0};
  auto start = SteadyClock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // as curl does; else PUTs wait on delayed ACKs
      for (int i = 0; i < count; ++i) {
        auto t0 = SteadyClock::now();
        if (!step(client, c, i)) ++failures;
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  return {static_cast<double>(all.size()) / seconds, all[all.size() / 2], failures,
          all[std::min(all.size() - 1, all.size() * 99 / 100)]};
}

inline void printHeader() {
  std::printf("%-28s %7s %11s %11s %9s\n", "workload", "clients", "requests/s", "median ms",
              "failures");
}

inline void print(const char* name, int clients, const Figures& f) {
  std::printf("%-28s %7d %11.0f %11.3f %9ld\n", name, clients, f.perSecond, f.medianMs, f.failures);
}

// The floor: `body` as a plain file, read through a static mount point at /static/node.json
// and replaced (and synced, as the cloud syncs each write) by a PUT there.
class StaticFloor {
 public:
  StaticFloor(const std::filesystem::path& dir, const std::string& body)
      : plain_((dir / "static" / "node.json").string()) {
    std::filesystem::create_directories(dir / "static");
    std::ofstream(plain_) << body;
    server_.set_keep_alive_max_count(1000000);
    server_.set_tcp_nodelay(true);
    server_.set_mount_point("/static", (dir / "static").string());
    server_.Put("/static/node.json", [this](const httplib::Request& req, httplib::Response& res) {
      int fd = ::open(plain_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      bool ok = fd >= 0 && ::write(fd, req.body.data(), req.body.size()) ==
                               static_cast<ssize_t>(req.body.size());
      ok = ok && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      res.status = ok ? 200 : 500;
      res.set_content(req.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StaticFloor() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::string plain_;
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

}  // namespace pobo::bench
