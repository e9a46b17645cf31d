// Figures for the network client on loopback: one exchange's round trip through the libcurl
// transport, many exchanges at once, and REST database transactions against the local cloud.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "net/CurlTransport.h"
#include "net/RestDatabase.h"
#include "platform/log/Log.h"

using namespace pobo;
using Steady = std::chrono::steady_clock;

namespace {

// Milliseconds as a double, so exchanges shorter than a millisecond keep their fraction.
double msSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// Times 200 exchanges per method, each waiting for the one before, then 256 GETs handed over
// without waiting. The first gives latency, the second how the transport copes with overlap.
void roundTrips(CurlTransport& curl, const std::string& url) {
  for (const char* method : {"GET", "PUT"}) {
    constexpr int kCount = 200;
    auto start = Steady::now();
    for (int i = 0; i < kCount; ++i) {
      HttpRequest r;
      r.method = method;
      r.url = url;
      if (r.method == "PUT") r.body = "12";
      // A failed exchange is reported but still counts in the average, which divides by kCount.
      if (curl.sendBlocking(r).status != 200) std::printf("  failed exchange\n");
    }
    std::printf("one %s at a time: %.3f ms per exchange\n", method, msSince(start) / kCount);
  }
  constexpr int kParallel = 256;
  std::mutex m;
  std::condition_variable cv;
  // Set to the full count before the first send, so an early reply cannot bring it to zero while
  // others are still to be sent.
  int left = kParallel;
  auto start = Steady::now();
  for (int i = 0; i < kParallel; ++i) {
    HttpRequest r;
    r.url = url;
    curl.send(
        r,
        [&](HttpResponse) {
          // The lock guards the count against callbacks on other threads. Notifying under it also
          // keeps cv alive: the waiter cannot return and destroy these locals until the lock is
          // released.
          std::lock_guard lock(m);
          if (--left == 0) cv.notify_all();
        },
        onWorkers());
  }
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return left == 0; });
  std::printf("%d GETs at once: %.1f ms in all\n", kParallel, msSince(start));
}

// Runs 300 transactions strictly in turn, each started from the completion of the last. A listSize
// of 0 increments a number; any other value appends to a list capped at that length.
void transactions(const std::string& base, const std::string& secret, int listSize) {
  RestDatabaseOptions o;
  o.address = base + cloud::LocalCloud::kDatabasePath;
  o.transport = std::make_shared<CurlTransport>();
  o.token = fixedToken(secret);
  auto db = RestDatabase::create(o);
  constexpr int kCount = 300;
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  auto start = Steady::now();
  // Captured by reference so it can call itself; the wait below keeps it alive until the last
  // completion.
  std::function<void(int)> next = [&](int n) {
    db->root()
        .child("bench")
        .child(listSize ? "list" : "counter")
        .runTransaction(
            [listSize](const nlohmann::json& v) {
              if (listSize == 0)
                return TransactionResult::success(v.is_number() ? v.get<int64_t>() + 1 : 1);
              nlohmann::json list = v.is_array() ? v : nlohmann::json::array();
              // n is the length before the append: 0 for the first entry, and 100 for each one
              // added to a full list of 100.
              list.push_back({{"id", "someone"}, {"n", list.size()}});
              // Drops the oldest entry once over the cap: with 100, the list grows for 100
              // transactions and then keeps its size for the other 200.
              if (static_cast<int>(list.size()) > listSize) list.erase(list.begin());
              return TransactionResult::success(list);
            },
            [&, n](const TransactionOutcome&) {
              if (n + 1 < kCount) return next(n + 1);
              std::lock_guard lock(m);
              done = 1;
              cv.notify_all();
            });
  };
  next(0);
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done == 1; });
  std::printf("one client, %d transactions in a row on %s: %.3f ms per transaction (GET + PUT)\n",
              kCount, listSize ? "a 100-entry list" : "a counter", msSince(start) / kCount);
}

}  // namespace

int main() {
  Log::setStderr(false);
  httplib::Server server;
  server.set_tcp_nodelay(true);
  auto one = [](const httplib::Request&, httplib::Response& r) {
    r.set_content("1", "text/plain");
  };
  server.Get("/x", one);
  server.Put("/x", one);
  // Bound before the thread starts, so the port is known when the URL is built.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  {
    CurlTransport curl;
    roundTrips(curl, "http://127.0.0.1:" + std::to_string(port) + "/x");
  }
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // stop() has no effect on a server that is not yet running, and join() would then never return,
  // hence the wait above.
  server.stop();
  serving.join();

  auto dir = std::filesystem::temp_directory_path() / "pobo-net-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = "bench-operator";
    cloud::LocalCloud cloud(o);
    // Declared after the cloud its handler refers to, so it is destroyed first.
    cloud::CloudServer cloudServer([&](const HttpRequest& r) { return cloud.handle(r); });
    if (!cloudServer.start()) return 1;
    transactions(cloudServer.baseUrl(), o.operatorSecret, 0);
    transactions(cloudServer.baseUrl(), o.operatorSecret, 100);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
