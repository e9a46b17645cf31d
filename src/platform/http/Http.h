#pragma once
// Plain HTTP request and response records, shared by the client transports (src/net), the
// in-process transport and the local cloud's request handler (cloud/).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pobo {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;        // absolute address; a handler sees path and query in target()
  HttpHeaders headers;    // in order
  std::string body;       // raw bytes
  int timeoutMs = 10000;  // whole exchange; for a stream, until its answer begins
  int idleTimeoutMs = 0;  // a stream ends when nothing arrives for this long (0: never)
  bool followRedirects = false;

  // "/path?query" of url (for handlers).
  std::string target() const;
  std::string path() const;   // without the query, percent-decoding not applied
  std::string query() const;  // after '?', or ""
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

struct HttpResponse {
  int status = 0;  // 0 when the exchange did not complete
  HttpHeaders headers;
  std::string body;
  std::string error;  // network error text (time-out, refused, reset); "" when completed

  bool completed() const { return error.empty() && status != 0; }
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

// Answers one request; must be thread-safe (several requests may run at once).
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// The server's end of an answer that stays open (server-sent events). Thread-safe.
class HttpStreamSink {
 public:
  virtual ~HttpStreamSink() = default;
  // Starts the answer: status 200 with these headers. Once, before any write().
  virtual void begin(const HttpHeaders& headers) = 0;
  // Queues bytes for the peer; false once the stream is closed (peer gone, or close()).
  virtual bool write(const std::string& bytes) = 0;
  // Ends the answer (and, over the network, the connection).
  virtual void close() = 0;
  virtual bool closed() const = 0;
};
// Answers a request that asked for a stream: nullopt when it took the sink (and began the
// stream through it), else a whole answer that is sent instead (a refusal).
using HttpStreamHandler = std::function<std::optional<HttpResponse>(
    const HttpRequest&, const std::shared_ptr<HttpStreamSink>&)>;

// Whether the request asks for server-sent events.
bool wantsEventStream(const HttpRequest& request);

// Header names compare without regard to case.
bool headerNameEquals(const std::string& a, const std::string& b);

// Query-string helpers: percent-encoding and decoding of one component.
std::string urlEncode(const std::string& s);
std::string urlDecode(const std::string& s);
// Splits "a=1&b=2" into decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query);

}  // namespace pobo
