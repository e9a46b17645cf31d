/*
 * Plays a payment provider inside the process, with its payments kept in one SQL table. handle()
 * sends checkout paths to checkout() and lets other calls reach api() only with the secret key. An
 * initialize call stores an 'ongoing' row and answers with a checkout URL. The buttons of that
 * page turn the row into 'success' or 'abandoned', and sendWebhook() then reports the outcome with
 * a signed request. A refund turns 'success' into 'reversed', and verify reads the current state.
 * setCheckoutBase() has to be called before the first initialize.
 */
#include "cloud/TestPaymentService.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "cloud/SecureRandom.h"
#include "cloud/backend/BackendCommands.h"
#include "cloud/backend/PaymentGateway.h"
#include "platform/log/Log.h"
#include "wire/BackendMessages.h"
#include "wire/BackendPaths.h"

namespace pobo::cloud {
namespace {

using backend::SqlRow;
using backend::SqlTransaction;
using nlohmann::json;

// The primary key on reference is what the insert's ON CONFLICT relies on to refuse duplicates.
// The code is unique because checkout() finds a payment by it alone.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS test_payment_service(reference TEXT PRIMARY KEY, "
    "code TEXT NOT NULL UNIQUE, amount BIGINT NOT NULL, currency TEXT NOT NULL, "
    "email TEXT NOT NULL, status TEXT NOT NULL, created_ms BIGINT NOT NULL)";

constexpr size_t kMaxBody = 16 * 1024;

HttpResponse jsonReply(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return r;
}

HttpResponse serviceRefusal(int status, const std::string& message) {
  return jsonReply(status, {{"status", false}, {"message", message}});
}

// Works on one character at a time, so the ampersands it writes are not escaped again: "a<b & c"
// gives "a&lt;b &amp; c". Quotes are covered because the result is also placed inside attributes.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The title is escaped here, but `inner` goes in as it is: callers must escape each value they put
// into it.
HttpResponse page(int status, const std::string& title, const std::string& inner) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  // The page shows the state of a payment, which a stored copy would show out of date.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body =
      "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width\"><title>" +
      escaped(title) +
      "</title><style>body{font-family:sans-serif;max-width:26em;margin:3em auto;padding:0 1em;"
      "text-align:center}button{font-size:1.2em;margin:.4em;padding:.5em 1.2em}.note{color:#a33;"
      "font-weight:bold}</style></head><body><h1>Pobo test checkout</h1>"
      "<p class=\"note\">Test mode: no money moves. Nothing you enter here is charged.</p>" +
      inner + "</body></html>";
  return r;
}

struct Txn {
  std::string reference, code, currency, status;
  int64_t amount = 0;
};

// Takes the columns in the order of TXN_COLUMNS. The amount is column 2 there but the last member
// of Txn, hence the order 0, 1, 3, 4, 2.
std::optional<Txn> txnOf(const std::vector<SqlRow>& rows) {
  if (rows.empty()) return std::nullopt;
  return Txn{rows[0].text(0), rows[0].text(1), rows[0].text(3), rows[0].text(4),
             rows[0].integer(2)};
}

// The space at the end is needed: the literal is joined directly to "FROM" in the queries.
#define TXN_COLUMNS "reference, code, amount, currency, status "

// Searching backwards from position 0 can only match at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

// The key is drawn anew for each object, while the rows stay in the table. Payments therefore
// outlive a restart, but a key from an earlier object is refused.
TestPaymentService::TestPaymentService(backend::SqlDatabase& db, std::shared_ptr<ClockSource> clock,
                                       std::string currency, HttpHandler webhook)
    : db_(db),
      clock_(std::move(clock)),
      currency_(std::move(currency)),
      webhook_(std::move(webhook)),
      secretKey_("sk_test_" + randomToken(32)) {
  db_.transaction([](SqlTransaction& tx) { tx.exec(kSchema); });
}

// The slash keeps out a longer name that merely begins with kPrefix.
bool TestPaymentService::serves(const std::string& path) {
  return path == kPrefix || startsWith(path, std::string(kPrefix) + "/");
}

void TestPaymentService::setCheckoutBase(const std::string& base) {
  std::lock_guard lock(mutex_);
  checkoutBase_ = base;
}

std::string TestPaymentService::checkoutBase() const {
  std::lock_guard lock(mutex_);
  return checkoutBase_;
}

// Accepts only the base, the checkout prefix and a non-empty code in the URL-safe base64 alphabet
// of randomToken(). A further slash, a query or a fragment makes it false, so the "/pay" address
// of a payment does not pass.
bool TestPaymentService::ownsCheckout(const std::string& url) const {
  const std::string base = checkoutBase();
  const std::string prefix = base + kCheckoutPrefix;
  return !base.empty() && startsWith(url, prefix) && url.size() > prefix.size() &&
         url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_",
                               prefix.size()) == std::string::npos;
}

// Checkout paths come before the key check because the payer's browser has no key; the code in the
// path is what admits it. The path is expected to satisfy serves(), as the prefix is cut off by
// length. Exceptions from below end here as a logged 500.
HttpResponse TestPaymentService::handle(const HttpRequest& req) {
  const std::string path = req.path();
  try {
    if (startsWith(path, kCheckoutPrefix))
      return checkout(req, path.substr(std::string(kCheckoutPrefix).size()));
    // The service's own calls: only with its key.
    const std::string expect = "Bearer " + secretKey_;
    const std::string got = req.header("Authorization");
    // The sizes are compared first because CRYPTO_memcmp reads got.size() bytes from both sides.
    // Its running time does not tell where the two differ.
    if (got.size() != expect.size() || CRYPTO_memcmp(got.data(), expect.data(), got.size()) != 0)
      return serviceRefusal(401, "Invalid key");
    return api(req, path.substr(std::string(kPrefix).size()));
  } catch (const std::exception& e) {
    Log::error(std::string("Test payment service: ") + e.what());
    return serviceRefusal(500, "Internal error");
  }
}

HttpResponse TestPaymentService::api(const HttpRequest& req, const std::string& rest) {
  if (req.body.size() > kMaxBody) return serviceRefusal(413, "Too large");
  // An empty body counts as {}, so that a GET without one passes the object check. Malformed JSON
  // gives a discarded value instead of an exception and is refused by the same check.
  json body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  if (!body.is_object()) return serviceRefusal(400, "Not JSON");
  if (rest == "/transaction/initialize" && req.method == "POST") {
    const std::string base = checkoutBase();
    if (base.empty()) return serviceRefusal(503, "The test checkout is not served yet");
    auto amount = body.find("amount");
    const std::string reference = body.value("reference", "");
    // The amount must be a JSON integer above zero: 500 passes, while 500.0 and "500" are refused.
    if (amount == body.end() || !amount->is_number_integer() || amount->get<int64_t>() <= 0 ||
        reference.empty() || reference.size() > 64)
      return serviceRefusal(400, "An amount and a reference are needed");
    const std::string currency = body.value("currency", currency_);
    // 18 bytes give 24 base64 characters with no padding to strip.
    const std::string code = randomToken(18);
    int64_t changed = 0;
    db_.transaction([&](SqlTransaction& tx) {
      // The database decides on duplicates within one statement, so of two simultaneous calls with
      // the same reference one changes 0 rows and is refused. The first row keeps its code and
      // amount.
      changed = tx.exec(
          "INSERT INTO test_payment_service(reference, code, amount, currency, email, status, "
          "created_ms) VALUES($1, $2, $3, $4, $5, 'ongoing', $6) ON CONFLICT(reference) DO NOTHING",
          {reference, code, amount->get<int64_t>(), currency, body.value("email", ""),
           clock_->utcMillis()});
    });
    if (changed != 1) return serviceRefusal(400, "Duplicate Transaction Reference");
    return jsonReply(200, {{"status", true},
                           {"message", "Authorization URL created"},
                           {"data",
                            {{"authorization_url", base + kCheckoutPrefix + code},
                             {"access_code", code},
                             {"reference", reference}}}});
  }
  const std::string verify = "/transaction/verify/";
  if (startsWith(rest, verify) && req.method == "GET") {
    // The reference is part of the path here, so "a%20b" has to become "a b" before the lookup.
    const std::string reference = urlDecode(rest.substr(verify.size()));
    std::optional<Txn> t;
    db_.read([&](SqlTransaction& tx) {
      t = txnOf(tx.query("SELECT " TXN_COLUMNS "FROM test_payment_service WHERE reference = $1",
                         {reference}));
    });
    if (!t) return serviceRefusal(400, "Transaction reference not found");
    return jsonReply(200, {{"status", true},
                           {"message", "Verification successful"},
                           {"data",
                            {{"reference", t->reference},
                             {"amount", t->amount},
                             {"currency", t->currency},
                             {"status", t->status == "reversed" ? "reversed" : t->status}}}});
  }
  if (rest == "/refund" && req.method == "POST") {
    const std::string reference = body.value("transaction", "");
    int64_t changed = 0;
    db_.transaction([&](SqlTransaction& tx) {
      // The condition on the status lets a payment be refunded once: a second call finds
      // 'reversed', changes 0 rows and gets the 400 below.
      changed = tx.exec(
          "UPDATE test_payment_service SET status = 'reversed' WHERE reference = $1 AND "
          "status = 'success'",
          {reference});
    });
    if (changed != 1) return serviceRefusal(400, "Transaction has not been paid or was refunded");
    return jsonReply(200,
                     {{"status", true},
                      {"message", "Refund processed (test mode)"},
                      {"data", {{"status", "processed"}, {"transaction_reference", reference}}}});
  }
  return serviceRefusal(404, "Not found");
}

// `rest` is the code, optionally followed by an action: "abc" shows the page and "abc/pay" pays.
// Only the first slash splits, so "abc/pay/x" has the action "pay/x" and is answered with 405.
HttpResponse TestPaymentService::checkout(const HttpRequest& req, const std::string& rest) {
  std::string code = rest, action;
  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    code = rest.substr(0, slash);
    action = rest.substr(slash + 1);
  }
  std::optional<Txn> t;
  db_.read([&](SqlTransaction& tx) {
    t = txnOf(tx.query("SELECT " TXN_COLUMNS "FROM test_payment_service WHERE code = $1", {code}));
  });
  if (!t || code.empty()) return page(404, "Not found", "<p>There is no such payment.</p>");
  const std::string amount = backend::formatAmount(t->amount) + " " + t->currency;
  // A GET or HEAD only shows the payment. Changing it takes a POST, so loading or reloading the
  // link pays nothing.
  if (action.empty() && (req.method == "GET" || req.method == "HEAD")) {
    if (t->status != "ongoing")
      return page(200, "Payment " + t->status,
                  "<p>This payment is " + escaped(t->status == "success" ? "paid" : t->status) +
                      ". You can close this page and go back to Pobo.</p>");
    // The form's target has no host, so the browser posts back to whichever one served the page.
    const std::string base = escaped(std::string(kCheckoutPrefix) + code);
    return page(200, "Pay " + amount + " (test mode)",
                "<p>Pobo asks for " + escaped(amount) + ".</p><form method=\"post\" action=\"" +
                    base + "/pay\"><button type=\"submit\">Pay " + escaped(amount) +
                    " (test mode)</button></form><form method=\"post\" action=\"" + base +
                    "/cancel\"><button type=\"submit\">Cancel</button></form>");
  }
  if ((action != "pay" && action != "cancel") || req.method != "POST")
    return page(405, "Not allowed", "<p>Use the buttons of the checkout page.</p>");
  const std::string status = action == "pay" ? "success" : "abandoned";
  int64_t changed = 0;
  db_.transaction([&](SqlTransaction& tx) {
    // The status read above may be out of date by now, so the update tests it again. Of two clicks
    // at once, one changes the row and the other gets the 409, and only one webhook is sent.
    changed = tx.exec(
        "UPDATE test_payment_service SET status = $2 WHERE code = $1 AND status = 'ongoing'",
        {code, status});
  });
  if (changed != 1)
    return page(409, "Already done", "<p>This payment was finished before. Nothing changed.</p>");
  Log::info("Test payment service: " + t->reference + (action == "pay" ? " paid" : " cancelled"));
  // Sent after the transaction call has returned, so the handler does not run inside it.
  sendWebhook(action == "pay" ? "charge.success" : "charge.failed", t->reference, t->amount);
  if (action == "pay")
    return page(200, "Paid (test mode)",
                "<p>Paid " + escaped(amount) +
                    " in test mode. You can close this page and go back to Pobo.</p>");
  return page(200, "Cancelled",
              "<p>The payment is cancelled. You can close this page and go back to Pobo.</p>");
}

// Calls the handler directly in this thread, so the payer's page waits for it. An empty handler
// means that no webhook is sent.
void TestPaymentService::sendWebhook(const std::string& event, const std::string& reference,
                                     int64_t amount) {
  if (!webhook_) return;
  const PaymentWebhook call =
      PaymentWebhook::charge(event == "charge.success", reference, amount, currency_, "abandoned");
  HttpRequest r;
  r.method = "POST";
  r.url = std::string("http://local.pobo") + backend_paths::kPaymentWebhook;
  r.body = call.toJson();
  // The signature covers the exact bytes of the body, so the body must not change after this
  // point.
  r.headers = {{"Content-Type", "application/json"},
               {backend::kSignatureHeader, backend::webhookSignature(secretKey_, r.body)}};
  HttpResponse answer = webhook_(r);
  // A refused webhook is only logged: it is not sent again, and the payment keeps its new status.
  if (answer.status != 200)
    Log::error("Test payment service: the webhook for " + reference + " was answered " +
               std::to_string(answer.status));
}

}  // namespace pobo::cloud
