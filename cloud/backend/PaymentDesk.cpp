/*
 * Takes payments into players' balances through an outside payment service. start records a
 * payment and obtains its checkout page, state answers the player's polling, webhook receives the
 * service's calls, and refund returns a paid sum. Calls to the service are made between
 * transactions, never inside one, so each step is recorded separately. A webhook only prompts a
 * charge to be looked up: the balance is credited from the service's own verify answer, and the
 * outcomes reported by Payments keep repeated calls from counting twice.
 */
#include "cloud/backend/PaymentDesk.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "cloud/backend/BackendCommands.h"
#include "cloud/backend/Tournaments.h"
#include "platform/log/Log.h"

namespace pobo::cloud::backend {
namespace {

using nlohmann::json;

constexpr size_t kMaxWebhookBody = 64 * 1024;
constexpr size_t kMaxReference = 64;

DeskAnswer answer(int status, bool ok, const std::string& message) {
  DeskAnswer a;
  a.status = status;
  a.body.message = message;
  a.body.isSuccessful = a.body.successful = ok;
  return a;
}

DeskAnswer refusal(int status, const std::string& message) {
  return answer(status, false, message);
}

// Webhooks are answered 200 once read (the service stops sending them); only a failed verify
// asks for another try.
DeskAnswer received(const std::string& message) {
  DeskAnswer a = answer(200, true, message);
  a.aboutPayment = false;
  return a;
}

// Copies only what the payment itself holds; the checkout address, test mode and wallet balance
// are filled in by the callers that have them.
void describe(DeskAnswer& a, const PaymentView& p) {
  a.body.reference = p.reference;
  a.body.amount = p.amount;
  a.body.currency = p.currency;
  a.body.state = p.state;
}

}  // namespace

PaymentDesk::PaymentDesk(SqlDatabase& db, std::shared_ptr<ClockSource> clock)
    : db_(db), clock_(std::move(clock)) {}

// Reduces an address to scheme, host and port in lower case, so that two can be compared as text:
// host Pay.Test:443 followed by /x?y=1 keeps only pay.test:443 after the scheme. An empty result
// means there is no usable https origin.
std::string PaymentDesk::httpsOrigin(const std::string& url) {
  const std::string scheme = "https://";
  if (url.size() <= scheme.size()) return "";
  std::string lower;
  for (char c : url.substr(0, scheme.size()))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != scheme) return "";
  size_t end = url.find_first_of("/?#", scheme.size());
  std::string authority =
      url.substr(scheme.size(), end == std::string::npos ? end : end - scheme.size());
  // With an '@', the part in front is user information and the real host comes after it, so such
  // an address is refused rather than compared.
  if (authority.empty() || authority.find('@') != std::string::npos) return "";
  for (char& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme + authority;
}

// The clock is read inside the transaction, so fn gets the time at which its work really runs.
void PaymentDesk::transact(const std::function<void(Payments&, SqlTransaction&, int64_t)>& fn) {
  db_.transaction([&](SqlTransaction& tx) {
    Payments p(tx);
    fn(p, tx, clock_->utcMillis());
  });
}

void PaymentDesk::run(const std::function<void(Payments&)>& fn) {
  transact([&](Payments& p, SqlTransaction&, int64_t) { fn(p); });
}

// The state "off" lets a client tell switched-off payments from the 503 of a failed verification.
DeskAnswer PaymentDesk::off() const {
  DeskAnswer a = refusal(503, "Payments are off on this server");
  a.body.state = "off";
  return a;
}

// The payment is stored before the service hears of it, so a webhook that arrives early already
// finds its reference. The service's answer is then recorded in a second transaction, either as
// the checkout address or as a failure.
DeskAnswer PaymentDesk::start(const std::string& uid, int64_t amount, const std::string& channel) {
  if (!enabled()) return off();
  if (channel != "paystack" && channel != "walletsAfrica")
    return refusal(400, "\"channel\" must be \"paystack\" or \"walletsAfrica\"");
  PaymentView started;
  std::string email;
  transact([&](Payments& p, SqlTransaction& tx, int64_t nowMs) {
    auto who = Tournaments(tx).profile(uid);
    if (!who) throw Refusal{404, "Unknown player"};
    email = who->email;
    if (email.empty()) throw Refusal{400, "An e-mail address is needed to pay"};
    started = p.start(uid, amount, setup_.gateway->config().currency, channel, nowMs);
  });
  Log::info("Payment " + started.reference + ": started for " + uid + ", " + formatAmount(amount) +
            " " + started.currency);
  CheckoutStart checkout = setup_.gateway->initialise(started.reference, amount, email);
  // If no checkoutAllowed function is set, every address is refused.
  if (checkout.ok && !(setup_.checkoutAllowed && setup_.checkoutAllowed(checkout.checkoutUrl))) {
    checkout.ok = false;
    checkout.message = "the payment service answered a checkout address outside its own pages";
  }
  if (!checkout.ok) {
    Log::error("Payment " + started.reference + ": not initialised: " + checkout.message);
    transact([&](Payments& p, SqlTransaction&, int64_t nowMs) {
      p.close(started.reference, "failed", nowMs);
    });
    DeskAnswer a = refusal(502, "The payment service could not start the payment");
    // started is a copy from before the close, so its state is updated by hand for the answer.
    started.state = "failed";
    describe(a, started);
    return a;
  }
  transact([&](Payments& p, SqlTransaction&, int64_t nowMs) {
    p.setCheckout(started.reference, checkout.checkoutUrl, nowMs);
  });
  DeskAnswer a = answer(200, true, "Payment started");
  describe(a, started);
  a.body.checkoutUrl = checkout.checkoutUrl;
  a.body.testMode = setup_.testMode;
  return a;
}

DeskAnswer PaymentDesk::state(const std::string& uid, const std::string& reference) {
  if (reference.empty() || reference.size() > kMaxReference)
    return refusal(404, "Payment not found");
  DeskAnswer a = answer(200, true, "Payment");
  // One function serves both paths below, so a polled answer has the same shape whether it came
  // from a read or a write transaction.
  auto answer = [&](Payments& p, SqlTransaction& tx, int64_t nowMs) {
    PaymentView v = p.stateFor(uid, reference, nowMs);
    describe(a, v);
    auto who = Tournaments(tx).profile(uid);
    a.body.walletBalance = who ? who->balance : 0;
  };
  // Polled often: a read snapshot, unless the payment is due to be called abandoned.
  bool due = false;
  db_.read([&](SqlTransaction& tx) {
    Payments p(tx);
    const int64_t nowMs = clock_->utcMillis();
    auto v = p.find(reference);
    // An unknown reference, or another player's, leaves due false, so it goes to stateFor inside
    // the read and never causes a write.
    due = v && v->uid == uid && v->state == "started" &&
          nowMs >= v->createdMs + kPaymentAbandonMillis;
    if (!due) answer(p, tx, nowMs);
  });
  // Runs with a fresh clock and its own read of the payment, so nothing from the snapshot except
  // the choice of path is relied on.
  if (due) transact(answer);
  return a;
}

// The order matters: size first, then the signature, and only then parsing. The signature covers
// the bytes as received, so it must be checked on rawBody and not on JSON written out again.
DeskAnswer PaymentDesk::webhook(const std::string& rawBody, const std::string& signature) {
  if (!enabled()) return off();
  if (rawBody.size() > kMaxWebhookBody) {
    Log::error("Payment webhook: a body too large; nothing credited");
    return refusal(413, "The request body is too large");
  }
  if (!setup_.gateway->signedByService(rawBody, signature)) {
    Log::error("Payment webhook: the signature is not the payment service's; nothing credited");
    return refusal(401, "Bad signature");
  }
  // Parsing is told not to throw; broken JSON gives a value that is not an object and ends in the
  // branch below.
  json body = json::parse(rawBody, nullptr, false);
  if (!body.is_object() || !body.contains("data") || !body["data"].is_object()) {
    Log::error("Payment webhook: a signed call without data; nothing credited");
    return received("No data");
  }
  PaymentWebhook call;
  json_fields::Reader::read(body, call);
  const std::string& event = call.event;
  if (event == "charge.success" || event == "charge.failed") return charge(call.data);
  if (event == "refund.processed") {
    // A refund call names the payment in transaction_reference, whereas charge calls use
    // reference.
    const std::string& reference = call.data.transaction_reference;
    PaymentOutcome outcome = PaymentOutcome::Unknown;
    transact([&](Payments& p, SqlTransaction&, int64_t nowMs) {
      outcome = p.refunded(reference, nowMs);
    });
    // A repeated refund call does not come back as Done, so it is logged and still answered 200.
    if (outcome == PaymentOutcome::Done)
      Log::info("Payment " + reference + ": refunded; the balance is debited");
    else
      Log::error("Payment webhook: refund of " + reference + " not applied (" +
                 (outcome == PaymentOutcome::Unknown ? "unknown reference" : "not refundable") +
                 ")");
    return received("Refund received");
  }
  Log::info("Payment webhook: event \"" + event + "\" ignored");
  return received("Ignored");
}

// Both charge events end here, and the event's name plays no part: the status from verify decides
// whether to credit, close or wait.
DeskAnswer PaymentDesk::charge(const PaymentWebhook::Data& claim) {
  const std::string& reference = claim.reference;
  if (reference.empty() || reference.size() > kMaxReference) {
    Log::error("Payment webhook: no usable reference; nothing credited");
    return received("No reference");
  }
  ServicePayment v = setup_.gateway->verify(reference);
  if (!v.answered) {
    Log::error("Payment webhook for " + reference + ": the verify call failed (" + v.message +
               "); nothing credited");
    // The one answer here that is not 200, so that the service sends the call again.
    return refusal(503, "Verification failed; send again later");
  }
  const std::string where = "Payment webhook for " + reference + ": ";
  // Demanded only before crediting; closing a failed payment does not depend on the claimed
  // amount.
  const bool sameClaim =
      v.reference == reference && claim.amount == v.amount && claim.currency == v.currency;
  if (v.status == "success") {
    if (!sameClaim) {
      Log::error(where + "the call and the service's verify answer differ; nothing credited");
      return received("Mismatch");
    }
    PaymentOutcome outcome = PaymentOutcome::Unknown;
    std::string uid;
    int64_t balance = 0;
    transact([&](Payments& p, SqlTransaction& tx, int64_t nowMs) {
      // Uses the verified amount and currency, which credit compares with those of the stored
      // payment.
      outcome = p.credit(reference, v.amount, v.currency, nowMs);
      if (outcome != PaymentOutcome::Done) return;
      // Done means that the payment was found and credited, so both lookups have a value, and the
      // balance read in this transaction includes the credit.
      uid = p.find(reference)->uid;
      balance = Tournaments(tx).profile(uid)->balance;
    });
    switch (outcome) {
      case PaymentOutcome::Done:
        Log::info("Payment " + reference + ": paid; credited " + formatAmount(v.amount) + " " +
                  v.currency + " to " + uid + ", balance " + formatAmount(balance));
        return received("Credited");
      case PaymentOutcome::Unknown:
        Log::error(where + "unknown reference; nothing credited");
        return received("Unknown reference");
      case PaymentOutcome::Mismatch:
        Log::error(where + "the amount or currency is not the payment's (" +
                   formatAmount(v.amount) + " " + v.currency + "); nothing credited");
        return received("Mismatch");
      default:
        Log::error(where + "already credited (a replay); nothing credited");
        return received("Already credited");
    }
  }
  if (v.status == "failed" || v.status == "abandoned") {
    // The service's "abandoned" is stored as "cancelled".
    const std::string state = v.status == "failed" ? "failed" : "cancelled";
    PaymentOutcome outcome = PaymentOutcome::Unknown;
    transact([&](Payments& p, SqlTransaction&, int64_t nowMs) {
      outcome = p.close(reference, state, nowMs);
    });
    if (outcome == PaymentOutcome::Done)
      Log::info("Payment " + reference + ": " + state + "; nothing credited");
    else
      Log::error(
          where + "the service says " + v.status + " for " +
          (outcome == PaymentOutcome::Unknown ? "an unknown reference" : "a closed payment"));
    return received("Closed");
  }
  // Any other status leaves the payment open for a later call.
  Log::info(where + "the service says \"" + v.status + "\"; nothing to do yet");
  return received("Pending");
}

// Reads the payment, asks the service for the full amount, then records the result, with the
// service call outside both transactions. The result's text is meant for the operator who asked.
RefundReport PaymentDesk::refund(const std::string& reference) {
  RefundReport out;
  if (!enabled()) {
    out.text = "payments are off: start with --payment-service or --test-payments";
    return out;
  }
  std::optional<PaymentView> p;
  transact([&](Payments& pay, SqlTransaction&, int64_t) { p = pay.find(reference); });
  if (!p) {
    out.text = "no payment " + reference;
    return out;
  }
  // A pending refund may be asked for again, which lets the operator pick up a confirmation that
  // has come since.
  if (p->state != "paid" && p->state != "refund pending") {
    out.text = "payment " + reference + " is " + p->state + "; only a paid payment is refunded";
    return out;
  }
  ServiceRefund r = setup_.gateway->refund(reference, p->amount);
  if (!r.ok) {
    out.text = "the payment service did not refund " + reference + ": " + r.message;
    Log::error("Payment " + reference + ": refund refused by the service: " + r.message);
    return out;
  }
  PaymentOutcome outcome = PaymentOutcome::Unknown;
  int64_t balance = 0;
  transact([&](Payments& pay, SqlTransaction& tx, int64_t nowMs) {
    // Only "processed" debits at once. Any other accepted status marks the refund as pending, and
    // the refund.processed webhook debits it later.
    outcome = r.status == "processed" ? pay.refunded(reference, nowMs)
                                      : pay.refundPending(reference, nowMs);
    if (auto who = Tournaments(tx).profile(p->uid)) balance = who->balance;
  });
  out.ok = true;
  if (r.status != "processed") {
    out.text = "the payment service took on the refund of " + reference + "; the balance of " +
               p->uid + " is debited when it confirms";
    return out;
  }
  // The webhook may have recorded the same refund in the meantime; the balance was then debited
  // there and is not touched again.
  if (outcome != PaymentOutcome::Done) {
    out.text = "payment " + reference + " was refunded before; nothing debited";
    return out;
  }
  Log::info("Payment " + reference + ": refunded; debited " + formatAmount(p->amount) + " from " +
            p->uid);
  out.text = "refunded " + formatAmount(p->amount) + " " + p->currency + " of " + reference +
             " to " + p->uid + "; balance " + formatAmount(balance);
  if (balance < 0)
    out.text +=
        "\nThe balance is below zero (the money was spent): the player cannot enter tournaments "
        "or matches until they top it up";
  return out;
}

}  // namespace pobo::cloud::backend
