/*
 * Turns each payment operation into one blocking HTTP exchange and reports success only once the
 * answer has passed its checks. initialise, verify and refund build their request, send it through
 * call, and hand the response to dataOf, which yields the answer's data object or null with a
 * reason in the result's message. Results start out as failures, so an early return reports one.
 * Webhook signatures take a separate path: the keyed hash is recomputed over the raw body and
 * compared byte by byte.
 */
#include "cloud/backend/PaymentGateway.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace pobo::cloud::backend {
namespace {

using nlohmann::json;

// The buffer starts at OpenSSL's largest digest size and shrinks to the length HMAC reports, 64
// bytes for SHA-512. An empty result means the computation failed.
std::vector<unsigned char> hmacSha512(const std::string& key, const std::string& body) {
  std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(body.data()), body.size(), out.data(), &length))
    return {};
  out.resize(length);
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The "data" object of a service answer whose "status" is true, or null.
json dataOf(const HttpResponse& r, std::string& message) {
  if (!r.completed()) {
    message = "no answer from the payment service (" + r.error + ")";
    return nullptr;
  }
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // is refused like JSON of the wrong shape.
  json j = json::parse(r.body, nullptr, false);
  if (!j.is_object()) {
    message = "the payment service answered " + std::to_string(r.status) + " without JSON";
    return nullptr;
  }
  if (j.contains("message") && j["message"].is_string()) message = j["message"].get<std::string>();
  // Integer division keeps the hundreds: 201 / 100 is 2 and passes, 302 / 100 is 3 and is refused.
  if (r.status / 100 != 2 || !j.value("status", false) || !j.contains("data") ||
      !j["data"].is_object()) {
    if (message.empty()) message = "the payment service refused (" + std::to_string(r.status) + ")";
    return nullptr;
  }
  return j["data"];
}

// A missing field and one that is not a string both come back empty, so callers have one case to
// test.
std::string textOf(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// The high half of each byte goes first, so 0xa7 becomes "a7" and a digest takes 128 characters. A
// failed hash gives an empty string.
std::string webhookSignature(const std::string& key, const std::string& body) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : hmacSha512(key, body)) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

bool signatureMatches(const std::string& key, const std::string& body,
                      const std::string& signatureHex) {
  std::vector<unsigned char> expect = hmacSha512(key, body);
  // An empty digest must be refused here, or it would match an empty signature. The length test
  // also keeps the indexing below in range: 64 bytes need exactly 128 characters.
  if (expect.empty() || signatureHex.size() != 2 * expect.size()) return false;
  std::vector<unsigned char> got(expect.size());
  for (size_t i = 0; i < got.size(); ++i) {
    int hi = hexValue(signatureHex[2 * i]), lo = hexValue(signatureHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    got[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return CRYPTO_memcmp(got.data(), expect.data(), expect.size()) == 0;
}

PaymentGateway::PaymentGateway(PaymentServiceConfig config, std::shared_ptr<HttpClient> http)
    : config_(std::move(config)), http_(std::move(http)) {}

HttpResponse PaymentGateway::call(const std::string& method, const std::string& path,
                                  const std::string& body) const {
  HttpRequest r;
  r.method = method;
  r.url = config_.baseUrl + path;
  r.body = body;
  r.timeoutMs = config_.timeoutMs;
  r.headers = {{"Authorization", "Bearer " + config_.secretKey}};
  if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
  return http_->sendBlocking(std::move(r));
}

CheckoutStart PaymentGateway::initialise(const std::string& reference, int64_t amount,
                                         const std::string& email) const {
  json body = {{"email", email},
               {"amount", amount},
               {"currency", config_.currency},
               {"reference", reference}};
  CheckoutStart out;
  json data = dataOf(call("POST", "/transaction/initialize", body.dump()), out.message);
  if (data.is_null()) return out;
  out.checkoutUrl = textOf(data, "authorization_url");
  // checkoutUrl is already filled at this point, so callers must go by ok and not by the address.
  if (textOf(data, "reference") != reference) {
    out.message = "the payment service answered another reference";
    return out;
  }
  out.ok = !out.checkoutUrl.empty();
  if (!out.ok) out.message = "the payment service answered no checkout address";
  return out;
}

// answered says only that the answer was readable; the payment itself may have failed, which
// status tells.
ServicePayment PaymentGateway::verify(const std::string& reference) const {
  ServicePayment out;
  json data = dataOf(call("GET", "/transaction/verify/" + urlEncode(reference), ""), out.message);
  if (data.is_null()) return out;
  out.status = textOf(data, "status");
  out.reference = textOf(data, "reference");
  out.currency = textOf(data, "currency");
  auto amount = data.find("amount");
  // Only a JSON integer counts: 5000 is taken, while 5000.0 and "5000" are refused, so no rounding
  // touches money.
  if (amount == data.end() || !amount->is_number_integer()) {
    out.message = "the payment service's answer has no whole amount";
    return out;
  }
  out.amount = amount->get<int64_t>();
  out.answered = true;
  return out;
}

ServiceRefund PaymentGateway::refund(const std::string& reference, int64_t amount) const {
  json body = {{"transaction", reference}, {"amount", amount}};
  ServiceRefund out;
  json data = dataOf(call("POST", "/refund", body.dump()), out.message);
  if (data.is_null()) return out;
  out.status = textOf(data, "status");
  // A pending refund is accepted but not finished, so callers must read status before treating the
  // money as returned.
  out.ok = out.status == "processed" || out.status == "pending";
  if (!out.ok && out.message.empty()) out.message = "the refund is " + out.status;
  return out;
}

bool PaymentGateway::signedByService(const std::string& body,
                                     const std::string& signatureHex) const {
  // Anyone can compute a digest under an empty key, so without a configured key no signature is
  // accepted.
  return !config_.secretKey.empty() && signatureMatches(config_.secretKey, body, signatureHex);
}

}  // namespace pobo::cloud::backend
