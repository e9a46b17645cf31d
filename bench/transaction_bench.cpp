// Transactions under contention: 32 clients x 50 commits on one node, on the embedded path
// (in-process transport) and over loopback HTTP, with the clients' back-off after a 412.
// Prints tries per commit (median, 90th percentile, max), the transactions that gave up and
// the wall time. Usage: bench_transaction_bench [first-ms max-ms] (0 0: no back-off).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/LocalCloud.h"
#include "net/CurlTransport.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"

namespace {

using pobo::HttpRequest;
using pobo::HttpResponse;
using pobo::RestDatabase;
using pobo::TransactionOutcome;
using pobo::TransactionResult;
using Json = nlohmann::json;

constexpr int kClients = 32, kEach = 50;
const char* kOperator = "operator-secret-bench";

// The local cloud's handler behind cpp-httplib with a thread for every client connection.
class LoopbackServer {
 public:
  explicit LoopbackServer(pobo::cloud::LocalCloud& cloud) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kClients + 8); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000000);
    auto route = [this, &cloud](const httplib::Request& req, httplib::Response& res) {
      HttpRequest r;
      r.method = req.method;
      r.url = "http://127.0.0.1:" + std::to_string(port_) + req.target;
      for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
      r.body = req.body;
      HttpResponse out = cloud.handle(r);
      res.status = out.status;
      std::string type = "application/json";
      for (const auto& [k, v] : out.headers) {
        if (k == "Content-Type")
          type = v;
        else
          res.set_header(k, v);
      }
      if (!out.body.empty()) res.set_content(out.body, type);
    };
    server_.Get(".*", route);
    server_.Put(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct Figures {
  std::vector<int> tries;
  int gaveUp = 0, errors = 0;
  double seconds = 0;
};

// Every client keeps one transaction in flight: add one to a counter, append to a list of
// at most 100 entries. One that gives up is counted and run again.
Figures contend(const std::vector<std::shared_ptr<RestDatabase>>& clients) {
  std::mutex m;
  std::condition_variable cv;
  Figures f;
  int finished = 0;
  std::function<void(int, int)> run = [&](int c, int n) {
    clients[c]
        ->root()
        .child("contention")
        .runTransaction(
            [c, n](const Json& v) {
              Json node = v.is_object() ? v : Json::object();
              int64_t count = node.value("counter", int64_t{0}) + 1;
              Json list =
                  node.contains("list") && node["list"].is_array() ? node["list"] : Json::array();
              list.push_back(std::to_string(count) + " c" + std::to_string(c) + "-" +
                             std::to_string(n));
              if (list.size() > 100) list.erase(list.begin());
              return TransactionResult::success({{"counter", count}, {"list", list}});
            },
            [&, c, n](const TransactionOutcome& o) {
              bool again = false;
              {
                std::lock_guard lock(m);
                if (o.committed)
                  f.tries.push_back(o.tries);
                else if (o.error.rfind("Transaction gave up", 0) == 0)
                  again = ++f.gaveUp > 0;
                else
                  ++f.errors;
              }
              if (again) return run(c, n);
              if (o.committed && n + 1 < kEach) return run(c, n + 1);
              std::lock_guard lock(m);
              ++finished;
              cv.notify_all();
            });
  };
  auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < kClients; ++c) run(c, 0);
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished == kClients; });
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

void print(const char* path, const Figures& f) {
  std::vector<int> t = f.tries;
  std::sort(t.begin(), t.end());
  auto at = [&](double q) { return t.empty() ? 0 : t[static_cast<size_t>(q * (t.size() - 1))]; };
  std::printf("%-10s %6zu %7d %6d %6d %8d %7d %8.2f\n", path, t.size(), at(0.5), at(0.9),
              t.empty() ? 0 : t.back(), f.gaveUp, f.errors, f.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int first = argc > 2 ? std::atoi(argv[1]) : pobo::RestDatabaseOptions{}.backoffFirstMs;
  int most = argc > 2 ? std::atoi(argv[2]) : pobo::RestDatabaseOptions{}.backoffMaxMs;
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_txn_bench_" + std::to_string(getpid()));
  std::printf("%d clients x %d commits on one node; back-off %d ms doubling to %d ms\n", kClients,
              kEach, first, most);
  std::printf("%-10s %6s %7s %6s %6s %8s %7s %8s\n", "path", "commits", "median", "p90", "max",
              "gave up", "errors", "seconds");
  for (const char* path : {"embedded", "loopback"}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = kOperator;
    pobo::cloud::LocalCloud cloud(o);
    std::unique_ptr<LoopbackServer> server;
    std::string base = "http://cloud";
    if (std::string(path) == "loopback") {
      server = std::make_unique<LoopbackServer>(cloud);
      base = server->baseUrl();
    }
    auto inProcess = std::make_shared<pobo::InProcessTransport>(
        [&cloud](const HttpRequest& r) { return cloud.handle(r); }, kClients);
    std::vector<std::shared_ptr<RestDatabase>> clients;
    for (int c = 0; c < kClients; ++c) {
      pobo::RestDatabaseOptions d;
      d.address = base + pobo::cloud::LocalCloud::kDatabasePath;
      d.transport = server
                        ? std::shared_ptr<pobo::HttpClient>(std::make_shared<pobo::CurlTransport>())
                        : std::shared_ptr<pobo::HttpClient>(inProcess);
      d.token = pobo::fixedToken(kOperator);
      d.backoffFirstMs = first;
      d.backoffMaxMs = most;
      clients.push_back(RestDatabase::create(d));
    }
    print(path, contend(clients));
    clients.clear();
  }
  std::filesystem::remove_all(dir);
}
