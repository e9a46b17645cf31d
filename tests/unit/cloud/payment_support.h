#pragma once
// A stand-in payment service for the backend's payment tests and benchmark: it answers the
// service's initialise, verify and refund calls in-process, and each verify answer can be set
// per reference (status, amount, currency, or no answer at all).
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/LocalCloud.h"
#include "cloud/backend/PaymentGateway.h"
#include "platform/http/InProcessTransport.h"
#include "wire/BackendMessages.h"

namespace pobo::cloud::test {

class StandInPaymentService {
 public:
  static constexpr const char* kKey = "sk_standin_key_for_tests";
  static constexpr const char* kBase = "https://api.pay.example";
  static constexpr const char* kCheckout = "https://checkout.pay.example";

  struct Verify {
    std::string status = "success";
    int64_t amount = -1;  // -1: the amount initialised
    std::string currency = "NGN";
    bool answers = true;  // false: the verify call fails
  };

  StandInPaymentService()
      : http_(std::make_shared<InProcessTransport>(
            [this](const HttpRequest& r) { return handle(r); }, 8)) {}

  // Options for a local cloud that takes payments here.
  PaymentOptions options() {
    PaymentOptions o;
    o.service.baseUrl = kBase;
    o.service.checkoutOrigin = kCheckout;
    o.service.currency = "NGN";
    o.service.secretKey = kKey;
    o.http = http_;
    return o;
  }
  void setVerify(const std::string& reference, Verify v) {
    std::lock_guard lock(mutex_);
    verify_[reference] = v;
  }
  // The checkout address the next initialise answers (default: a page at kCheckout).
  void setCheckoutUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    checkoutUrl_ = url;
  }
  int refunds() {
    std::lock_guard lock(mutex_);
    return refunds_;
  }
  std::string refundStatus = "processed";

  HttpResponse handle(const HttpRequest& r) {
    using nlohmann::json;
    HttpResponse out;
    out.status = 200;
    if (r.header("Authorization") != std::string("Bearer ") + kKey) {
      out.status = 401;
      out.body = R"({"status":false,"message":"Invalid key"})";
      return out;
    }
    std::lock_guard lock(mutex_);
    json body = json::parse(r.body.empty() ? "{}" : r.body, nullptr, false);
    const std::string path = r.path();
    if (path == "/transaction/initialize") {
      const std::string ref = body.value("reference", "");
      amounts_[ref] = body.value("amount", int64_t{0});
      std::string url = checkoutUrl_.empty() ? std::string(kCheckout) + "/c_" + ref : checkoutUrl_;
      out.body =
          json{{"status", true}, {"data", {{"authorization_url", url}, {"reference", ref}}}}.dump();
      return out;
    }
    const std::string verify = "/transaction/verify/";
    if (path.rfind(verify, 0) == 0) {
      const std::string ref = urlDecode(path.substr(verify.size()));
      Verify v = verify_.count(ref) ? verify_[ref] : Verify{};
      if (!v.answers) {
        out.status = 500;
        out.body = "upstream trouble";
        return out;
      }
      int64_t amount = v.amount >= 0 ? v.amount : amounts_[ref];
      out.body = json{{"status", true},
                      {"data",
                       {{"reference", ref},
                        {"status", v.status},
                        {"amount", amount},
                        {"currency", v.currency}}}}
                     .dump();
      return out;
    }
    if (path == "/refund") {
      ++refunds_;
      out.body = json{{"status", true}, {"data", {{"status", refundStatus}}}}.dump();
      return out;
    }
    out.status = 404;
    return out;
  }

  // A webhook body as the service sends it, and its signature.
  static std::string chargeBody(const std::string& event, const std::string& reference,
                                int64_t amount, const std::string& currency = "NGN") {
    return PaymentWebhook::charge(event == "charge.success", reference, amount, currency).toJson();
  }
  static std::string sign(const std::string& body, const std::string& key = kKey) {
    return backend::webhookSignature(key, body);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Verify> verify_;
  std::map<std::string, int64_t> amounts_;
  std::string checkoutUrl_;
  int refunds_ = 0;
  std::shared_ptr<InProcessTransport> http_;
};

}  // namespace pobo::cloud::test
