#pragma once
// Transactions racing on one node, shared by the contention test and its benchmark: the local
// cloud behind a loopback server with a thread for every connection, and clients that each
// keep one transaction in flight on a counter and a list of its last entries.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/LocalCloud.h"
#include "net/RestDatabase.h"

namespace pobo::test {

// The local cloud's handler behind a cpp-httplib server: httplib gives each keep-alive
// connection a thread of its own, so `threads` must exceed the clients kept busy at once.
class WideServer {
 public:
  WideServer(cloud::LocalCloud& cloud, int threads) {
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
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
  ~WideServer() {
    server_.stop();
    thread_.join();
  }
  WideServer(const WideServer&) = delete;
  WideServer& operator=(const WideServer&) = delete;
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct ContentionResult {
  int finished = 0;                        // clients done with all their commits
  std::vector<int> tries;                  // per commit
  std::map<int64_t, std::string> byCount;  // committed count -> entry id
  int duplicates = 0;                      // a count committed twice
  int gaveUp = 0;                          // transactions run again after giving up
  std::vector<std::string> errors;         // other failures
  double seconds = 0;
};

namespace contention {

struct State {
  std::mutex m;
  std::condition_variable cv;
  ContentionResult result;
  std::vector<std::weak_ptr<RestDatabase>> clients;  // the caller keeps them
  std::string node;
  int each = 0;
  size_t listMax = 0;
};

// Client c's transaction number n; its completion starts the next. Completions that come after
// the run was given up find the state gone and do nothing.
inline void step(const std::shared_ptr<State>& st, int c, int n) {
  std::string id = "c" + std::to_string(c) + "-" + std::to_string(n);
  const size_t listMax = st->listMax;
  std::weak_ptr<State> weak = st;
  auto client = st->clients[c].lock();
  if (!client) return;
  client->root().child(st->node).runTransaction(
      [id, listMax](const nlohmann::json& v) {
        nlohmann::json node = v.is_object() ? v : nlohmann::json::object();
        int64_t count = node.value("counter", int64_t{0}) + 1;
        nlohmann::json list = node.contains("list") && node["list"].is_array()
                                  ? node["list"]
                                  : nlohmann::json::array();
        list.push_back(std::to_string(count) + " " + id);  // one leaf: cheap for the store
        if (list.size() > listMax) list.erase(list.begin());
        return TransactionResult::success({{"counter", count}, {"list", list}});
      },
      [weak, c, n, id](const TransactionOutcome& o) {
        auto s = weak.lock();
        if (!s) return;
        bool again = false;
        {
          std::lock_guard lock(s->m);
          ContentionResult& r = s->result;
          if (o.committed) {
            r.tries.push_back(o.tries);
            int64_t count = o.snapshot.child("counter").value().get<int64_t>();
            if (!r.byCount.emplace(count, id).second) ++r.duplicates;
          } else if (o.error.rfind("Transaction gave up", 0) == 0) {
            ++r.gaveUp;
            again = true;
          } else {
            r.errors.push_back(o.error);
          }
        }
        if (again) return step(s, c, n);
        if (o.committed && n + 1 < s->each) return step(s, c, n + 1);
        std::lock_guard lock(s->m);
        ++s->result.finished;
        s->cv.notify_all();
      });
}

}  // namespace contention

// Every client commits `each` transactions on `node`, one in flight at a time: the counter
// goes up by one and the list gets "<count> c<client>-<n>", the oldest dropped beyond
// `listMax`. One that gives up is run again, so every client ends with `each` commits unless
// an error stops it. Waits at most `limit` for the clients.
inline ContentionResult contend(const std::vector<std::shared_ptr<RestDatabase>>& clients,
                                const std::string& node, int each, size_t listMax,
                                std::chrono::seconds limit) {
  auto s = std::make_shared<contention::State>();
  s->clients.assign(clients.begin(), clients.end());
  s->node = node;
  s->each = each;
  s->listMax = listMax;
  const int count = static_cast<int>(clients.size());
  auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < count; ++c) contention::step(s, c, 0);
  std::unique_lock lock(s->m);
  s->cv.wait_for(lock, limit, [&] { return s->result.finished == count; });
  s->result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s->result;
}

}  // namespace pobo::test
