// How long a database write takes to reach the node's listeners as an event: from issuing
// the write (a PUT through the REST client) to each listener's callback, for 1, 10 and 100
// listeners, over loopback HTTP (pobo-cloud's server and curl) and in-process (the game's
// bundled cloud). One write at a time; the next is issued once every listener has heard the
// last. Prints figures only.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "net/CurlTransport.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Given to the cloud as its operator secret and to the client as its token; a player could not
// write under "bench".
const char* kOperator = "bench-operator";

struct Result {
  std::vector<double> ms;  // one per write and listener
  int missed = 0;          // events not heard within the wait
};

// Takes the samples by value because nth_element reorders them. The index is p times the count,
// rounded down and clamped to the last element: 1000 samples at p = 0.50 give v[500], and p = 1
// would give v[999]. No samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

// Measures one transport with one listener count. The node is named after the count, so the
// loopback and in-process runs with the same count share it, and the second one starts with the
// value the first one left there. That value is not measured, since current is still -1 until the
// first write.
Result run(const std::shared_ptr<pobo::HttpClient>& transport, const std::string& base,
           int listeners, int writes) {
  pobo::RestDatabaseOptions o;
  o.address = base + pobo::cloud::LocalCloud::kDatabasePath;
  o.transport = transport;
  o.token = pobo::fixedToken(kOperator);
  auto db = pobo::RestDatabase::create(o);
  auto node = db->root().childPath("bench/node" + std::to_string(listeners));

  // Guards the counters, the start time and result.ms, which the callbacks and the writing loop
  // share.
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> last(static_cast<size_t>(listeners), -1);
  int heardCurrent = 0, current = -1, ready = 0;
  SteadyClock::time_point issued;
  Result result;
  std::vector<std::shared_ptr<pobo::DatabaseListener>> handles;
  for (int k = 0; k < listeners; ++k)
    handles.push_back(node.listenEvents([&, k](const pobo::StreamEvent& e) {
      // Read before taking the lock, so that waiting for other listeners' callbacks does not count
      // as latency.
      auto now = SteadyClock::now();
      std::lock_guard lock(m);
      if (e.kind != pobo::StreamEvent::Kind::Put) return;
      // -1 means nothing heard yet. An empty node's first value is stored as -2 below, so it still
      // counts as heard and raises ready just once per listener.
      if (last[static_cast<size_t>(k)] == -1) ++ready;  // the stream's first value
      int i = e.data.is_object() ? e.data.value("i", -2) : -2;
      last[static_cast<size_t>(k)] = i;
      // The start value and late events of a write that timed out carry another number and are not
      // timed against the current write.
      if (i == current && i >= 0) {
        result.ms.push_back(std::chrono::duration<double, std::milli>(now - issued).count());
        ++heardCurrent;
      }
      cv.notify_all();
    }));
  {
    // Writes begin once every stream has delivered its first value, or after 30 seconds at the
    // latest.
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return ready == listeners; });
  }
  for (int i = 0; i < writes; ++i) {
    {
      // Number and start time are set before the write is issued, because its event may arrive
      // before setValue returns.
      std::lock_guard lock(m);
      current = i;
      heardCurrent = 0;
      issued = SteadyClock::now();
    }
    // Sent without holding m, which the callbacks need in order to record the event.
    node.setValue(Json{{"i", i}});
    std::unique_lock lock(m);
    // On a timeout the shortfall is added: with 97 of 100 listeners heard, missed grows by 3.
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return heardCurrent == listeners; }))
      result.missed += listeners - heardCurrent;
  }
  // The callbacks refer to this function's locals, so the listeners are stopped before those go
  // away.
  for (auto& h : handles) h->stop();
  return result;
}

// Column widths match the heading printed by main. A run without samples shows 0 as its maximum,
// since max_element has nothing to point at.
void print(const char* via, int listeners, int writes, const Result& r) {
  std::printf("%-11s %9d %7d %9.3f %9.3f %9.3f %7d\n", via, listeners, writes,
              percentile(r.ms, 0.50), percentile(r.ms, 0.99),
              r.ms.empty() ? 0.0 : *std::max_element(r.ms.begin(), r.ms.end()), r.missed);
}

}  // namespace

int main() {
  // The process id keeps runs that overlap in separate folders.
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_stream_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    pobo::cloud::LocalCloudOptions options;
    options.dataFile = (dir / "cloud.sqlite").string();
    options.operatorSecret = kOperator;
    auto cloud = std::make_shared<pobo::cloud::LocalCloud>(options);
    // Both handlers hold the cloud by shared pointer, so it lives as long as the server or a
    // transport keeps a copy of them.
    pobo::HttpHandler handle = [cloud](const pobo::HttpRequest& r) { return cloud->handle(r); };
    pobo::HttpStreamHandler stream = [cloud](const pobo::HttpRequest& r,
                                             const std::shared_ptr<pobo::HttpStreamSink>& sink) {
      return cloud->stream(r, sink);
    };
    pobo::cloud::CloudServer server(handle, false, {}, stream);
    if (!server.start()) return 1;
    auto curl = std::make_shared<pobo::CurlTransport>();
    auto inProcess = std::make_shared<pobo::InProcessTransport>(handle, 4, stream);

    std::printf("write -> event latency (ms), one write at a time\n");
    std::printf("%-11s %9s %7s %9s %9s %9s %7s\n", "via", "listeners", "writes", "p50", "p99",
                "max", "missed");
    const int kWrites = 1000;
    for (int listeners : {1, 10, 100}) {
      print("loopback", listeners, kWrites, run(curl, server.baseUrl(), listeners, kWrites));
      print("in-process", listeners, kWrites,
            run(inProcess, "http://cloud.in-process", listeners, kWrites));
    }
    // The transports are released before stop(), which waits a grace time for open sessions to
    // end. The enclosing block then closes the cloud before its folder is removed.
    inProcess.reset();
    curl.reset();
    server.stop();
  }
  std::filesystem::remove_all(dir);
  return 0;
}
