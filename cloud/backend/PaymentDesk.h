#pragma once
// The backend's side of a payment, between the player, the payment service and the wallet:
//   start    a signed-in player asks for a payment of an amount: a started payment with a new
//            reference, initialised at the service, answered with its checkout address (only
//            one that is https at the service's checkout origin, or the built-in test
//            service's own pages)
//   state    the player's payment as it stands (polled while the player pays)
//   webhook  the service's signed call: the signature checked (HMAC-SHA512 of the raw body,
//            constant time), the payment verified with the service, credited once
//   refund   the operator's: the service refunds, and the balance is debited once it confirms
// Calls to the service run outside any transaction. Without a service, payments are off.
// Thread-safe once configured. Logs references and players, never keys or signatures.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>


#include "cloud/backend/PaymentGateway.h"
#include "cloud/backend/Payments.h"
#include "cloud/backend/Sql.h"
#include "platform/time/Clock.h"
#include "wire/BackendMessages.h"

namespace pobo::cloud::backend {

struct PaymentSetup {
  std::shared_ptr<PaymentGateway> gateway;  // null: payments are off
  bool testMode = false;                    // the built-in test service: no money moves
  // The service's checkout addresses a player may be sent to.
  std::function<bool(const std::string& url)> checkoutAllowed;
};

// An answer: the payment as the game reads it, or (aboutPayment false: a webhook's) only the
// common header.
struct DeskAnswer {
  int status = 200;
  PaymentResponse body;
  bool aboutPayment = true;
};

struct RefundReport {
  bool ok = false;
  std::string text;  // for the operator
};

class PaymentDesk {
 public:
  PaymentDesk(SqlDatabase& db, std::shared_ptr<ClockSource> clock);

  // Before the first request.
  void configure(PaymentSetup setup) { setup_ = std::move(setup); }
  bool enabled() const { return setup_.gateway != nullptr; }

  DeskAnswer start(const std::string& uid, int64_t amount, const std::string& channel);
  DeskAnswer state(const std::string& uid, const std::string& reference);
  DeskAnswer webhook(const std::string& rawBody, const std::string& signature);
  RefundReport refund(const std::string& reference);
  // Runs fn in one transaction (operator commands). Throws Refusal and SqlError.
  void run(const std::function<void(Payments&)>& fn);

  // https://host[:port] of an address, lower-cased, or "" when it is not https.
  static std::string httpsOrigin(const std::string& url);

 private:
  void transact(const std::function<void(Payments&, SqlTransaction&, int64_t)>& fn);
  DeskAnswer off() const;
  DeskAnswer charge(const PaymentWebhook::Data& claim);
  SqlDatabase& db_;
  std::shared_ptr<ClockSource> clock_;
  PaymentSetup setup_;
};

}  // namespace pobo::cloud::backend
