/*
 * Reads the parts of a request that handlers and transports need: headers by name, the pieces of
 * the address, and query parameters. path() and query() both split what target() returns and leave
 * it percent-encoded; parseQuery() does the decoding. Nothing here keeps state.
 */
#include "platform/http/Http.h"

#include <cctype>

namespace pobo {

bool headerNameEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

namespace {
// The first match wins when a header is repeated.
std::string find(const HttpHeaders& h, const std::string& name) {
  for (auto& [k, v] : h)
    if (headerNameEquals(k, name)) return v;
  return "";
}
}  // namespace

// The method must be exactly "GET", while Accept matches in any case and anywhere in its list, as
// in "text/html, Text/Event-Stream".
bool wantsEventStream(const HttpRequest& request) {
  if (request.method != "GET") return false;
  std::string accept = request.header("Accept");
  for (auto& c : accept) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return accept.find("text/event-stream") != std::string::npos;
}

std::string HttpRequest::target() const {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url.empty() ? "/" : url;
  auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

std::string HttpRequest::path() const {
  std::string t = target();
  auto q = t.find('?');
  return q == std::string::npos ? t : t.substr(0, q);
}

std::string HttpRequest::query() const {
  std::string t = target();
  auto q = t.find('?');
  return q == std::string::npos ? "" : t.substr(q + 1);
}

std::string HttpRequest::header(const std::string& name) const {
  return find(headers, name);
}
std::string HttpResponse::header(const std::string& name) const {
  return find(headers, name);
}

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 character becomes two escapes.
std::string urlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits are checked first, so stoi cannot throw; a broken escape such as "%4" or
    // "%zz" stays as it is.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string part =
        query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its value. Only
      // the first '=' divides: "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty value.
      auto eq = part.find('=');
      if (eq == std::string::npos)
        out.emplace_back(urlDecode(part), "");
      else
        out.emplace_back(urlDecode(part.substr(0, eq)), urlDecode(part.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace pobo
