#pragma once
// Plain HTTP request and response records, shared by the client transports (src/net), the
// in-process transport and the local cloud's request handler (cloud/).
#include <functional>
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
  int timeoutMs = 10000;  // whole exchange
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

// Header names compare without regard to case.
bool headerNameEquals(const std::string& a, const std::string& b);

// Query-string helpers: percent-encoding and decoding of one component.
std::string urlEncode(const std::string& s);
std::string urlDecode(const std::string& s);
// Splits "a=1&b=2" into decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query);

}  // namespace pobo
