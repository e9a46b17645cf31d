// Transactions under contention: 32 clients x 50 commits on one node, on the embedded path
// (in-process transport) and over loopback HTTP, with the clients' back-off after a 412.
// Prints tries per commit (median, 90th percentile, max), the transactions that gave up and
// the wall time. Usage: bench_transaction_bench [first-ms max-ms] (0 0: no back-off).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cloud/LocalCloud.h"
#include "integration/contention_support.h"
#include "net/CurlTransport.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"

namespace {

using pobo::HttpRequest;
using pobo::RestDatabase;

// 32 x 50 makes 1600 commits for each path.
constexpr int kClients = 32, kEach = 50;
const char* kOperator = "operator-secret-bench";

// Sorts a copy of the tries. The "errors" column adds the errors reported and the duplicates
// found.
void print(const char* path, const pobo::test::ContentionResult& f) {
  std::vector<int> t = f.tries;
  std::sort(t.begin(), t.end());
  // The index is q times (size - 1), rounded down: of 1600 values the median is t[799] and the
  // 90th percentile t[1439]. The empty case is tested first because size() - 1 would wrap around.
  auto at = [&](double q) { return t.empty() ? 0 : t[static_cast<size_t>(q * (t.size() - 1))]; };
  std::printf("%-10s %6zu %7d %6d %6d %8d %7d %8.2f\n", path, t.size(), at(0.5), at(0.9),
              t.empty() ? 0 : t.back(), f.gaveUp, static_cast<int>(f.errors.size()) + f.duplicates,
              f.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Both values must be given to take effect; with one argument or none the client's own defaults
  // are used, so the plain run measures them.
  int first = argc > 2 ? std::atoi(argv[1]) : pobo::RestDatabaseOptions{}.backoffFirstMs;
  int most = argc > 2 ? std::atoi(argv[2]) : pobo::RestDatabaseOptions{}.backoffMaxMs;
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_txn_bench_" + std::to_string(getpid()));
  std::printf("%d clients x %d commits on one node; back-off %d ms doubling to %d ms\n", kClients,
              kEach, first, most);
  std::printf("%-10s %6s %7s %6s %6s %8s %7s %8s\n", "path", "commits", "median", "p90", "max",
              "gave up", "errors", "seconds");
  for (const char* path : {"embedded", "loopback"}) {
    // Each path starts on an empty database. The previous round's cloud is already destroyed here,
    // as it is local to the loop body.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = kOperator;
    // Declared before the server, the transport and the clients, so it is destroyed after them;
    // the transport's handler holds it by reference.
    pobo::cloud::LocalCloud cloud(o);
    // Stays null on the embedded path, which is also how the client loop below picks its
    // transport.
    std::unique_ptr<pobo::test::WideServer> server;
    std::string base = "http://cloud";
    if (std::string(path) == "loopback") {
      server = std::make_unique<pobo::test::WideServer>(cloud, kClients + 8);
      base = server->baseUrl();
    }
    // Built on both paths but used by the clients on the embedded one only.
    auto inProcess = std::make_shared<pobo::InProcessTransport>(
        [&cloud](const HttpRequest& r) { return cloud.handle(r); }, kClients);
    std::vector<std::shared_ptr<RestDatabase>> clients;
    // Over loopback each client gets a curl transport of its own; embedded clients share the one
    // in-process transport.
    for (int c = 0; c < kClients; ++c) {
      pobo::RestDatabaseOptions d;
      d.address = base + pobo::cloud::LocalCloud::kDatabasePath;
      // Both branches are cast to the base pointer because the conditional needs one common type.
      d.transport = server
                        ? std::shared_ptr<pobo::HttpClient>(std::make_shared<pobo::CurlTransport>())
                        : std::shared_ptr<pobo::HttpClient>(inProcess);
      d.token = pobo::fixedToken(kOperator);
      d.backoffFirstMs = first;
      d.backoffMaxMs = most;
      clients.push_back(RestDatabase::create(d));
    }
    print(path, pobo::test::contend(clients, "contention", kEach, 100, std::chrono::hours(1)));
    // Clients go first, while the server and the cloud they talk to still exist.
    clients.clear();
  }
  std::filesystem::remove_all(dir);
}
