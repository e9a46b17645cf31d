/*
 * Writes one JSON line per HTTP request to a file, with credentials masked and old files rotated
 * by size. write builds the line through the static helpers before taking the lock, then checks
 * the size, rotates if needed and appends. mutex_ covers the descriptor and the running size; open
 * must succeed before write has any effect.
 */
#include "cloud/RequestLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "cloud/CloudServer.h"

namespace pobo::cloud {
namespace {

// tolower is undefined for negative values, hence the unsigned char.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Keys and header names that carry a credential: tokens, keys, secrets, passwords, logins.
bool secret(const std::string& name) {
  const std::string n = lower(name);
  static const char* const exact[] = {"auth",   "key",        "authorization",
                                      "cookie", "set-cookie", "proxy-authorization",
                                      "code",   "sig",        "signature"};
  // Short words are matched whole, since "key" or "code" as a part would also mask "keyboard" or
  // "postcode".
  for (const char* e : exact)
    if (n == e) return true;
  static const char* const parts[] = {"token",   "secret", "password", "passwd",  "api-key",
                                      "api_key", "apikey", "auth",     "session", "signature"};
  // These mask anywhere in the name, so "access_token" and "X-Auth-Token" are both caught.
  for (const char* p : parts)
    if (n.find(p) != std::string::npos) return true;
  return false;
}

// Formats UTC milliseconds: 1500 gives "1970-01-01T00:00:01.500Z". gmtime_r fills a local struct,
// so threads do not share a result.
std::string isoTime(int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm t{};
  gmtime_r(&seconds, &t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace

// Works through the query part by part and keeps its order and separators: "a=1&auth=x&b" becomes
// "a=1&auth=***&b".
std::string RequestLog::maskedQuery(const std::string& query) {
  std::string out;
  size_t at = 0;
  while (at <= query.size() && !query.empty()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(at, end - at);
    const size_t eq = part.find('=');
    const std::string key = part.substr(0, eq);
    if (eq != std::string::npos && secret(key)) part = key + "=***";
    // Testing `at` as well keeps the "&" after an empty first part, so "&a=1" stays as it was.
    if (!out.empty() || at > 0) out += '&';
    out += part;
    at = end + 1;
    if (end == query.size()) break;
  }
  return out;
}

std::string RequestLog::line(const HttpRequest& r, int status, double seconds, size_t bytes,
                             int64_t utcMillis) {
  // The ordered type keeps members as inserted, so each line begins with its time.
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  std::string peer;
  for (const auto& [k, v] : r.headers) {
    // The peer address gets a field of its own and is left out of the headers.
    if (k == kPeerHeader) {
      peer = v;
      continue;
    }
    headers[lower(k)] = secret(k) ? std::string("***") : v;
  }
  nlohmann::ordered_json j;
  j["time"] = isoTime(utcMillis);
  j["peer"] = peer;
  j["method"] = r.method;
  j["path"] = r.path();
  j["query"] = maskedQuery(r.query());
  j["status"] = status;
  // Milliseconds with three decimals: 0.0123456 s becomes 12346 microseconds, then 12.346.
  j["ms"] = std::round(seconds * 1e6) / 1e3;
  j["bytes"] = bytes;
  j["headers"] = headers;
  // Bytes a client sent that are not UTF-8 are replaced, never a reason to lose the line.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

RequestLog::RequestLog(std::string file, size_t maxBytes, int keep)
    : file_(std::move(file)), maxBytes_(maxBytes), keep_(keep) {}

RequestLog::~RequestLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool RequestLog::open(std::string& error) {
  std::lock_guard lock(mutex_);
  // A new file is readable by its owner only. The old descriptor is closed only after this
  // succeeds, so a failed reopen leaves logging as it was.
  int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open the request log " + file_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Bytes from an earlier run count towards the rotation limit.
  size_ = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

// Needs mutex_ held and an open descriptor.
void RequestLog::rotate() {
  ::close(fd_);
  fd_ = -1;
  // Goes from the oldest down so that no file is overwritten before it has moved. With keep_ 3,
  // ".2" becomes ".3", ".1" becomes ".2", and the live file becomes ".1"; the former ".3" is
  // replaced.
  for (int i = keep_; i >= 1; --i) {
    const std::string from = i == 1 ? file_ : file_ + "." + std::to_string(i - 1);
    const std::string to = file_ + "." + std::to_string(i);
    std::rename(from.c_str(), to.c_str());  // a missing one is no matter
  }
  // With nothing to keep, the loop does not run and the full file is deleted.
  if (keep_ < 1) ::unlink(file_.c_str());
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  size_ = 0;
}

void RequestLog::write(const HttpRequest& r, int status, double seconds, size_t bytes) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::string text = line(r, status, seconds, bytes, now) + "\n";
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  // An empty file is not rotated, so a line longer than the limit is still written. With a limit
  // of 1000, 900 bytes plus 150 rotates, 850 plus 150 does not.
  if (size_ > 0 && size_ + text.size() > maxBytes_) rotate();
  // rotate may have failed to open the new file.
  if (fd_ < 0) return;
  // The whole line goes out in one call in append mode, so it lands at the end of the file.
  ssize_t n = ::write(fd_, text.data(), text.size());
  if (n > 0) size_ += static_cast<size_t>(n);
}

}  // namespace pobo::cloud
