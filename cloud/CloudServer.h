#pragma once
// Serves a request handler (normally LocalCloud::handle) over HTTP with cpp-httplib, on a
// worker-thread pool. start() returns once the port is bound and listening; stop() waits for
// the serving thread. Used by pobo-cloud, by tests and benchmarks on loopback.
#include <memory>
#include <string>

#include "platform/http/Http.h"

namespace pobo::cloud {

class CloudServer {
 public:
  // `logRequests`: one log line per request ("PUT /db/users/x.json 200"); never the query,
  // which carries the auth token.
  explicit CloudServer(HttpHandler handler, bool logRequests = false);
  ~CloudServer();  // stops
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds host:port (port 0 picks a free one) and starts serving. False when it cannot bind.
  bool start(const std::string& host = "127.0.0.1", int port = 0);
  int port() const;
  // "http://<host>:<port>"
  std::string baseUrl() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pobo::cloud
