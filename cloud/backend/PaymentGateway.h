#pragma once
// The payment service as the backend calls it, in the REST form of the leading African
// payment services: the secret key as a Bearer credential, JSON bodies, amounts in hundredths.
//   POST <service>/transaction/initialize   {email, amount, currency, reference}
//                                           -> data.authorization_url (the checkout page)
//   GET  <service>/transaction/verify/<ref> -> data.status, data.amount, data.currency
//   POST <service>/refund                   {transaction, amount} -> data.status
// and its webhook: a POST whose "x-paystack-signature" header is the hex HMAC-SHA512 of the
// raw body under the secret key. Calls block the calling thread (never a transport's own),
// bounded by the configured time-out. Thread-safe. Nothing here logs the key or a body.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/HttpClient.h"

namespace pobo::cloud::backend {

constexpr const char* kSignatureHeader = "x-paystack-signature";

struct PaymentServiceConfig {
  std::string baseUrl;         // the service's API, without a trailing slash
  std::string checkoutOrigin;  // where its checkout pages live ("https://host[:port]")
  std::string currency = "NGN";
  std::string secretKey;  // secret
  int timeoutMs = 15000;
};

struct CheckoutStart {
  bool ok = false;
  std::string checkoutUrl;
  std::string message;  // why not, for the log
};

struct ServicePayment {
  bool answered = false;  // the call completed with a readable answer
  std::string status;     // "success", "failed", "abandoned", "ongoing", ...
  std::string reference, currency;
  int64_t amount = 0;
  std::string message;
};

struct ServiceRefund {
  bool ok = false;
  std::string status;  // "processed" (done), "pending" (confirmed later by webhook)
  std::string message;
};

class PaymentGateway {
 public:
  PaymentGateway(PaymentServiceConfig config, std::shared_ptr<HttpClient> http);

  CheckoutStart initialise(const std::string& reference, int64_t amount,
                           const std::string& email) const;
  ServicePayment verify(const std::string& reference) const;
  ServiceRefund refund(const std::string& reference, int64_t amount) const;
  // The webhook's signature is the service's, compared in constant time.
  bool signedByService(const std::string& body, const std::string& signatureHex) const;

  const PaymentServiceConfig& config() const { return config_; }

 private:
  HttpResponse call(const std::string& method, const std::string& path,
                    const std::string& body) const;
  PaymentServiceConfig config_;
  std::shared_ptr<HttpClient> http_;
};

// Lower-case hex HMAC-SHA512 of `body` under `key` (OpenSSL).
std::string webhookSignature(const std::string& key, const std::string& body);
// Whether `signatureHex` is that signature; constant time in the signature's bytes.
bool signatureMatches(const std::string& key, const std::string& body,
                      const std::string& signatureHex);

}  // namespace pobo::cloud::backend
