#pragma once
// Sign-in and sign-up attempts counted per account and per client address over a sliding
// window. An attempt is reserved before its password is checked and counts as failed from
// that moment; only a success gives it back. So attempts in flight at once cannot pass the
// limit together, however slow the check. New accounts are counted per address the same
// way (a sign-up that made no account gives its place back). Thread-safe.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pobo::cloud {

class LoginThrottle {
 public:
  static constexpr int kPerAccount = 5;
  static constexpr int kPerAddress = 20;
  static constexpr int64_t kWindowMs = 15 * 60 * 1000;
  static constexpr int kNewAccountsPerAddress = 10;
  static constexpr int64_t kNewAccountWindowMs = 60 * 60 * 1000;
  static constexpr int kCredentialFailuresPerAddress = 10;
  static constexpr int64_t kCredentialWindowMs = 60 * 1000;

  explicit LoginThrottle(int newAccountsPerAddress = kNewAccountsPerAddress)
      : newAccounts_{newAccountsPerAddress, kNewAccountWindowMs, {}} {}

  // One reserved attempt; 0 is none.
  using Ticket = uint64_t;

  // 0 when the attempt may go ahead (`ticket` then holds it), else the milliseconds until one
  // may.
  int64_t reserve(const std::string& account, const std::string& address, int64_t nowMs,
                  Ticket& ticket);
  // The same for a new account from `address`.
  int64_t reserveNewAccount(const std::string& address, int64_t nowMs, Ticket& ticket);
  // The same for a credential (a token or the operator secret) offered from `address`: a few
  // wrong ones pause that address's credentials a while, so a secret cannot be guessed fast.
  int64_t reserveCredential(const std::string& address, int64_t nowMs, Ticket& ticket);
  // The attempt succeeded (or, for a new account, made none): its place is given back.
  void giveBack(Ticket ticket);
  // The attempt failed: it stays counted until it leaves the window.
  void keep(Ticket ticket);

 private:
  struct Window {
    int limit;
    int64_t windowMs;
    std::unordered_map<std::string, std::deque<std::pair<int64_t, Ticket>>> keys;
    int64_t waitMs(const std::string& key, int64_t nowMs);
    void sweep(int64_t nowMs);
  };
  int64_t reserveIn(const std::vector<std::pair<Window*, std::string>>& where, int64_t nowMs,
                    Ticket& ticket);
  std::mutex mutex_;
  Window accounts_{kPerAccount, kWindowMs, {}};
  Window addresses_{kPerAddress, kWindowMs, {}};
  Window newAccounts_;
  Window credentials_{kCredentialFailuresPerAddress, kCredentialWindowMs, {}};
  Ticket next_ = 0;
  int64_t lastSweepMs_ = 0;
  std::unordered_map<Ticket, std::vector<std::pair<Window*, std::string>>> held_;
};

}  // namespace pobo::cloud
