#pragma once
// The backend's payments: each one a unique reference, its player, amount (hundredths) and
// currency, and a state:
//   started -> paid -> refund pending -> refunded
//           -> failed | cancelled (the service says so) | abandoned (no answer in time)
// A payment is credited once, when it becomes paid (a late success after failed, cancelled or
// abandoned still credits: the money moved), and a refund is debited once. Every balance
// change is a ledger line ("payment", "payment refund"). Runs inside the caller's transaction;
// throws Refusal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

// A payment left started this long with no word from the service counts as abandoned.
constexpr int64_t kPaymentAbandonMillis = 10LL * 60 * 1000;
constexpr int64_t kMinPayment = 100;              // hundredths
constexpr int64_t kMaxPayment = 1000000LL * 100;  // hundredths
constexpr const char* kPaymentLedgerReason = "payment";
constexpr const char* kRefundLedgerReason = "payment refund";

struct PaymentView {
  std::string reference, uid, currency, channel, state, checkoutUrl;
  int64_t amount = 0, createdMs = 0, updatedMs = 0;
};

enum class PaymentOutcome { Done, Unknown, AlreadyDone, Mismatch, WrongState };

class Payments {
 public:
  explicit Payments(SqlTransaction& tx) : tx_(tx) {}

  // Also lifts the old rule that a balance never goes below zero (a refund may take it there).
  static void createSchema(SqlTransaction& tx);

  // A new started payment with a fresh reference.
  PaymentView start(const std::string& uid, int64_t amount, const std::string& currency,
                    const std::string& channel, int64_t nowMs);
  void setCheckout(const std::string& reference, const std::string& url, int64_t nowMs);
  std::optional<PaymentView> find(const std::string& reference);
  // The player's own payment, abandoned first when its time is up; 404 for anyone else's.
  PaymentView stateFor(const std::string& uid, const std::string& reference, int64_t nowMs);

  // The service confirmed `amount` in `currency`: paid and credited, once.
  PaymentOutcome credit(const std::string& reference, int64_t amount, const std::string& currency,
                        int64_t nowMs);
  // The service says the payment did not go through ("failed" or "cancelled"); only a payment
  // not yet paid changes.
  PaymentOutcome close(const std::string& reference, const std::string& state, int64_t nowMs);
  // A paid payment whose refund the service took on.
  PaymentOutcome refundPending(const std::string& reference, int64_t nowMs);
  // The service confirmed the refund: refunded and debited, once.
  PaymentOutcome refunded(const std::string& reference, int64_t nowMs);

  // Newest first; every player's when uid is empty.
  std::vector<PaymentView> list(const std::string& uid);
  // The books of every player that do not add up, one line each: the balance against its
  // ledger, and the ledger's payment lines against the payments.
  std::vector<std::string> audit();

 private:
  SqlTransaction& tx_;
};

}  // namespace pobo::cloud::backend
