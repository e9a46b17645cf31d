/*
 * Keeps a queue of failure times per account and per address under one mutex; waitMs is asked
 * before an attempt and failed records a rejected one.
 */
#include "cloud/LoginThrottle.h"

#include <algorithm>

namespace pobo::cloud {

int64_t LoginThrottle::waitIn(Failures& f, const std::string& key, int limit, int64_t nowMs) {
  auto it = f.find(key);
  if (it == f.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && times.front() <= nowMs - kWindowMs) times.pop_front();
  if (times.empty()) {
    f.erase(it);
    return 0;
  }
  if (static_cast<int>(times.size()) < limit) return 0;
  // The limit-th newest failure decides: once it expires, fewer than limit remain. With limit 5,
  // five failures starting at 0 and now 60000, the wait is 840000 ms.
  return times[times.size() - static_cast<size_t>(limit)] + kWindowMs - nowMs;
}

int64_t LoginThrottle::waitMs(const std::string& account, const std::string& address,
                              int64_t nowMs) {
  std::lock_guard lock(mutex_);
  return std::max(waitIn(accounts_, account, kPerAccount, nowMs),
                  waitIn(addresses_, address, kPerAddress, nowMs));
}

void LoginThrottle::failed(const std::string& account, const std::string& address, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  accounts_[account].push_back(nowMs);
  addresses_[address].push_back(nowMs);
}

}  // namespace pobo::cloud
