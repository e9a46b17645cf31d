/*
 * Limits attempts by keeping, for each key of a window, a queue of times and tickets. The reserve
 * calls name their windows and keys and go through reserveIn, which either takes a place in each
 * of them under one ticket or takes none. The caller then ends the ticket with giveBack, which
 * frees the places, or keep, which leaves them to age out. The Window methods take no lock
 * themselves and rely on reserveIn holding mutex_.
 */
#include "cloud/LoginThrottle.h"

#include <algorithm>
#include <iterator>

namespace pobo::cloud {

int64_t LoginThrottle::Window::waitMs(const std::string& key, int64_t nowMs) {
  auto it = keys.find(key);
  if (it == keys.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && times.front().first <= nowMs - windowMs) times.pop_front();
  if (times.empty()) {
    keys.erase(it);
    return 0;
  }
  // With the limit reached, the wait lasts until enough old entries expire to leave one place.
  // With limit 5, a 900000 ms window and attempts at 0, 1000, 2000, 3000 and 4000, a call at 60000
  // waits 0 + 900000 - 60000 = 840000 ms.
  if (static_cast<int>(times.size()) < limit) return 0;
  return std::max<int64_t>(
      1, times[times.size() - static_cast<size_t>(limit)].first + windowMs - nowMs);
}

void LoginThrottle::Window::sweep(int64_t nowMs) {
  for (auto it = keys.begin(); it != keys.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front().first <= nowMs - windowMs) times.pop_front();
    it = times.empty() ? keys.erase(it) : std::next(it);
  }
}

int64_t LoginThrottle::reserveIn(const std::vector<std::pair<Window*, std::string>>& where,
                                 int64_t nowMs, Ticket& ticket) {
  std::lock_guard lock(mutex_);
  ticket = 0;
  // Keys whose attempts have all left their window are forgotten now and then.
  if (nowMs - lastSweepMs_ >= 60000 || nowMs < lastSweepMs_) {
    // A clock that was set back also triggers a sweep; otherwise none would run until it passed
    // the old time again.
    for (Window* w : {&accounts_, &addresses_, &newAccounts_, &credentials_}) w->sweep(nowMs);
    lastSweepMs_ = nowMs;
  }
  int64_t wait = 0;
  // All windows are asked before any is written, so a refused attempt uses up no place, and the
  // longest wait is reported.
  for (const auto& [w, key] : where) wait = std::max(wait, w->waitMs(key, nowMs));
  if (wait) return wait;
  ticket = ++next_;
  for (const auto& [w, key] : where) w->keys[key].emplace_back(nowMs, ticket);
  held_.emplace(ticket, where);
  return 0;
}

int64_t LoginThrottle::reserve(const std::string& account, const std::string& address,
                               int64_t nowMs, Ticket& ticket) {
  return reserveIn({{&accounts_, account}, {&addresses_, address}}, nowMs, ticket);
}

int64_t LoginThrottle::reserveNewAccount(const std::string& address, int64_t nowMs,
                                         Ticket& ticket) {
  return reserveIn({{&newAccounts_, address}}, nowMs, ticket);
}

int64_t LoginThrottle::reserveCredential(const std::string& address, int64_t nowMs,
                                         Ticket& ticket) {
  return reserveIn({{&credentials_, address}}, nowMs, ticket);
}

void LoginThrottle::giveBack(Ticket ticket) {
  std::lock_guard lock(mutex_);
  auto held = held_.find(ticket);
  if (held == held_.end()) return;
  for (const auto& [w, key] : held->second) {
    auto it = w->keys.find(key);
    if (it == w->keys.end()) continue;
    // Matching by ticket, not time, spares other attempts made in the same millisecond.
    std::erase_if(it->second, [&](const auto& entry) { return entry.second == ticket; });
    if (it->second.empty()) w->keys.erase(it);
  }
  held_.erase(held);
}

}  // namespace pobo::cloud

namespace pobo::cloud {

// Forgets only the ticket, not the queued times, so a later giveBack of it changes nothing.
void LoginThrottle::keep(Ticket ticket) {
  std::lock_guard lock(mutex_);
  held_.erase(ticket);
}

}  // namespace pobo::cloud
