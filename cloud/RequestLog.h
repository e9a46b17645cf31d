#pragma once
// The request log as one JSON object per line: time, client address, method, path, query and
// headers with every secret masked, status, handler time and answer size. The file is rotated
// when it would pass its size: FILE.1 is the newest old one, FILE.<keep> the oldest kept.
// write() may be called from any thread.
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/http/Http.h"

namespace pobo::cloud {

class RequestLog {
 public:
  RequestLog(std::string file, size_t maxBytes, int keep);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Opens (appends to) the file, mode 0600 when new. False with `error` when it cannot.
  bool open(std::string& error);
  void write(const HttpRequest& r, int status, double seconds, size_t bytes);

  // The line for one answer, without its newline (also for tests).
  static std::string line(const HttpRequest& r, int status, double seconds, size_t bytes,
                          int64_t utcMillis);
  // The query with the value of every secret-bearing key replaced by "***".
  static std::string maskedQuery(const std::string& query);

 private:
  void rotate();
  std::string file_;
  size_t maxBytes_;
  int keep_;
  std::mutex mutex_;
  int fd_ = -1;
  size_t size_ = 0;
};

}  // namespace pobo::cloud
