#pragma once
// Small helpers for the network client tests: a value that one thread sets and the test
// waits for, a recording fake request handler, a loopback cpp-httplib server, a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Http.h"
#include "platform/thread/WorkerPool.h"

namespace pobo::test {

// Set once from any thread; the test waits for it (the wait bound only stops a hang).
template <class T>
class Awaited {
 public:
  void set(T v) {
    // Notified under the lock: the waiter may destroy this as soon as it wakes.
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
    cv_.notify_all();
  }
  std::optional<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return value_.has_value(); });
    return value_;
  }
  bool isSet() {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

// Counts down from n; wait() returns true once it reached zero.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void done() {
    std::lock_guard lock(mutex_);
    if (--left_ <= 0) cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
};

// The ids of a pool's threads (each busy at once, so every thread answers).
inline std::set<std::thread::id> threadsOf(WorkerPool& pool, int threads) {
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> ids;
  int arrived = 0;
  for (int i = 0; i < threads; ++i) {
    pool.submit([&] {
      std::unique_lock lock(m);
      ids.insert(std::this_thread::get_id());
      ++arrived;
      cv.notify_all();
      cv.wait(lock, [&] { return arrived >= threads; });
    });
  }
  pool.waitIdle();
  return ids;
}

// A request handler that records what it was sent and answers through `answer`.
class RecordingHandler {
 public:
  using Answer = std::function<HttpResponse(const HttpRequest&)>;
  explicit RecordingHandler(Answer answer = {}) : answer_(std::move(answer)) {}

  HttpHandler handler() {
    return [this](const HttpRequest& r) {
      Answer a;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(r);
        a = answer_;
      }
      if (a) return a(r);
      HttpResponse ok;
      ok.status = r.method == "GET" ? 200 : 204;
      if (r.method == "GET") ok.body = "null";
      return ok;
    };
  }
  void setAnswer(Answer a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }
  std::vector<HttpRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::mutex mutex_;
  Answer answer_;
  std::vector<HttpRequest> seen_;
};

inline HttpResponse answer(int status, std::string body, HttpHeaders headers = {}) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

inline std::map<std::string, std::string> queryOf(const HttpRequest& r) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : parseQuery(r.query())) out[k] = v;
  return out;
}

// A port on 127.0.0.1 where nothing listens (bound once by the system, then released).
inline int unusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A cpp-httplib server on 127.0.0.1 with an ephemeral port. Routes are set before start().
class LoopbackServer {
 public:
  httplib::Server& server() { return server_; }
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    // stop() only reaches a server that is already in its accept loop.
    for (int i = 0; i < 2000 && thread_.joinable() && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace pobo::test
