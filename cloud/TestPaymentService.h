#pragma once
// The local cloud's own payment service for trying payments without money: it answers the
// same calls as a real service (backend/PaymentGateway.h) under <base>/pay/test and serves a
// small checkout page whose "Pay" and "Cancel" buttons end the payment and send the signed
// webhook, as a real service would. Its pages say that no money moves. Its secret key is drawn
// at random when the process starts (never stored). Transactions live in the data file.
//   POST /pay/test/transaction/initialize     (Bearer key)
//   GET  /pay/test/transaction/verify/<ref>   (Bearer key)
//   POST /pay/test/refund                     (Bearer key)
//   GET  /pay/test/checkout/<code>            the page
//   POST /pay/test/checkout/<code>/pay | /cancel
// Thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/backend/Sql.h"
#include "platform/http/Http.h"
#include "platform/time/Clock.h"

namespace pobo::cloud {

class TestPaymentService {
 public:
  static constexpr const char* kPrefix = "/pay/test";
  static constexpr const char* kCheckoutPrefix = "/pay/test/checkout/";

  // `db` must outlive the service; `webhook` takes the signed webhook calls.
  TestPaymentService(backend::SqlDatabase& db, std::shared_ptr<ClockSource> clock,
                     std::string currency, HttpHandler webhook);

  static bool serves(const std::string& path);
  HttpResponse handle(const HttpRequest& request);

  // Where a browser reaches the checkout pages ("http://127.0.0.1:PORT"); set once a server
  // serves them. Initialising a payment before that is refused.
  void setCheckoutBase(const std::string& base);
  std::string checkoutBase() const;
  // Whether a checkout address is one of this service's pages.
  bool ownsCheckout(const std::string& url) const;

  const std::string& secretKey() const { return secretKey_; }
  const std::string& currency() const { return currency_; }

 private:
  HttpResponse api(const HttpRequest& req, const std::string& rest);
  HttpResponse checkout(const HttpRequest& req, const std::string& rest);
  void sendWebhook(const std::string& event, const std::string& reference, int64_t amount);
  backend::SqlDatabase& db_;
  std::shared_ptr<ClockSource> clock_;
  std::string currency_;
  HttpHandler webhook_;
  std::string secretKey_;
  mutable std::mutex mutex_;
  std::string checkoutBase_;
};

}  // namespace pobo::cloud
