#pragma once
// Serves a request handler (normally LocalCloud::handle) over HTTP/1.1 with Boost.Beast on
// Asio: a few event-loop threads hold every connection (keep-alive, idle ones cost a socket
// and a timer), and the handler runs on a worker pool, so slow storage never stalls the loop.
// Each request must arrive whole (headers and body) within a deadline; connections are
// limited per client address and in total; request sizes are bounded. start() returns once
// the port is bound and listening (a port in use is refused: no SO_REUSEPORT); stop() lets
// requests in progress finish, closes idle connections and waits for the threads.
// A GET that asks for "text/event-stream" goes to the stream handler when there is one: the
// connection then carries that one answer until either side ends it (the answer's end is
// the connection's close), and a peer that reads too slowly is cut.
// Used by pobo-cloud, by tests and benchmarks on loopback.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/Http.h"

namespace pobo::cloud {

// The header through which the handler learns the client's address (the socket's, or the
// one the trusted proxy forwards); one a client sends is dropped, never passed on.
constexpr const char* kPeerHeader = "X-Pobo-Peer";

struct ServerLimits {
  // In total; near it (15/16) each new connection evicts the one idle the longest (an open
  // stream or a request in progress is not idle), and past it new ones are closed at once.
  size_t maxConnections = 4096;
  size_t maxPerAddress = 256;                        // from one client address
  size_t maxHeaderBytes = 16 * 1024;                 // request line and headers (431 above)
  size_t maxBodyBytes = 16 * 1024 * 1024;            // body (413 above)
  std::chrono::milliseconds requestDeadline{10000};  // headers and body of one request
  std::chrono::milliseconds idleTimeout{60000};      // keep-alive wait for the next request
  std::chrono::milliseconds stopGrace{5000};         // stop(): time left to requests in progress
  int ioThreads = 2;                                 // event loops
  int workerThreads = 64;                            // handler calls at once
  size_t maxStreamBacklog = 768 * 1024;              // unsent bytes of one stream (cut above)
  // Bytes of request bodies held at once, across every connection: a body that would pass it
  // is refused (503) before it is read, so a burst of large bodies cannot exhaust memory.
  size_t maxBodyBytesInFlight = 64 * 1024 * 1024;
  // The address of a reverse proxy in front: only a request from it may name its client in
  // "X-Forwarded-For" (the last address there); from anyone else the header is ignored.
  std::string trustedProxy;
};

// Told of each answer the handler gave (a stream: when it opens), on the worker thread that
// ran it: the request, the status, the seconds the handler took and the body's size.
using RequestObserver =
    std::function<void(const HttpRequest&, int status, double seconds, size_t bytes)>;

class CloudServer {
 public:
  // `logRequests`: one log line per request ("PUT /db/users/x.json 200"); never the query,
  // which carries the auth token.
  explicit CloudServer(HttpHandler handler, bool logRequests = false, ServerLimits limits = {},
                       HttpStreamHandler streams = {});
  ~CloudServer();  // stops
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Set before start() (metrics, the request log).
  void observe(RequestObserver observer);

  // Binds host:port (port 0 picks a free one) and starts serving. False when it cannot bind
  // (`error()` says why).
  bool start(const std::string& host = "127.0.0.1", int port = 0);
  // Only binds and listens (connections wait in the backlog until start(), which then
  // ignores its arguments): a caller can learn that the port is free before it creates
  // anything else.
  bool listen(const std::string& host = "127.0.0.1", int port = 0);
  int port() const;
  // "http://<host>:<port>"
  std::string baseUrl() const;
  std::string error() const;
  // Connections open right now (for tests and benchmarks).
  size_t connections() const;
  void stop();

  struct Impl;  // the connections' state, shared with their sessions

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pobo::cloud
