#pragma once
// Failed local logins counted per account and per client address over a sliding window; a
// key past its limit is refused until its oldest failure leaves the window. Thread-safe.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pobo::cloud {

class LoginThrottle {
 public:
  static constexpr int kPerAccount = 5;
  static constexpr int kPerAddress = 20;
  static constexpr int64_t kWindowMs = 15 * 60 * 1000;

  // 0 when a login may be tried now, else the milliseconds until it may.
  int64_t waitMs(const std::string& account, const std::string& address, int64_t nowMs);
  void failed(const std::string& account, const std::string& address, int64_t nowMs);

 private:
  using Failures = std::unordered_map<std::string, std::deque<int64_t>>;
  static int64_t waitIn(Failures& f, const std::string& key, int limit, int64_t nowMs);
  std::mutex mutex_;
  Failures accounts_, addresses_;
};

}  // namespace pobo::cloud
