// Payments through the local cloud's backend: starting one, the service's signed webhook and
// what each kind of call credits, the built-in test service's checkout, refunds, the wallet
// audit, and data files from before refunds.
#include <gtest/gtest.h>

#include <sstream>

#include "cloud/backend/BackendCommands.h"
#include "cloud/backend/Payments.h"
#include "cloud/backend/SqliteDatabase.h"
#include "platform/log/Log.h"
#include "unit/cloud/backend_support.h"
#include "unit/cloud/cloud_support.h"
#include "unit/cloud/payment_support.h"

namespace pobo::cloud::test {
namespace {

using backend::Tournaments;
using nlohmann::json;

constexpr int64_t kStart = 1767225600000;  // 2026-01-01 00:00 UTC
constexpr int64_t kPaid = 100000;          // 1000.00

class PaymentTest : public ::testing::Test {
 protected:
  StandInPaymentService service;
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(kStart);
  // Members are built in the order they are declared, and this one takes the clock and the
  // service's options, so it has to stay below both. It is also destroyed before the service it
  // was given.
  CloudFixture fx{clock, 3600, {}, service.options()};
  // Lets the player helpers make calls without knowing the fixture. It captures this, so it must
  // not outlive the test object.
  Sender send = [this](const std::string& m, const std::string& t, const std::string& b,
                       HttpHeaders h) { return fx.send(m, t, b, std::move(h)); };
  LogCapture log;

  BackendPlayer player(const std::string& name) {
    return backendPlayer(send, name, "test-api-key");
  }
  // Hands back the whole answer, so that tests of refusals can look at the status and the body.
  static Answer start(const BackendPlayer& p, int64_t amount) {
    return p.post("/payments/start", {{"amount", amount}, {"channel", "paystack"}});
  }
  // For tests that need a payment under way and care just for its reference. It uses EXPECT
  // because gtest's ASSERT macros need a function returning void; an answer without a reference
  // gives an empty string.
  std::string started(const BackendPlayer& p, int64_t amount) {
    Answer a = start(p, amount);
    EXPECT_TRUE(a.ok()) << a.body;
    return a.body.value("reference", "");
  }
  // The signature is passed separately from the body so that a test can pair a body with a
  // signature that was not made for it. No player's token is sent: the signature header is what
  // vouches for the call.
  HttpResponse webhook(const std::string& body, const std::string& signature) {
    return send("POST", "/payments/webhook", body,
                {{"Content-Type", "application/json"}, {"x-paystack-signature", signature}});
  }
  // Signs the very string it sends. The signature covers the body's bytes, so building the JSON a
  // second time for either use could break the match.
  HttpResponse paidWebhook(const std::string& reference, int64_t amount) {
    std::string body = StandInPaymentService::chargeBody("charge.success", reference, amount);
    return webhook(body, StandInPaymentService::sign(body));
  }
  // Returns the command's exit code and replaces out with its normal output followed by its error
  // output. The tests below expect 0 for success, 1 for a refused refund and 2 for an audit with
  // findings.
  int operatorCommand(std::vector<std::string> args, std::string& out) {
    std::ostringstream o, e;
    int code = backend::runOperatorCommand(fx.cloud().backend(), args, o, e);
    out = o.str() + e.str();
    return code;
  }
};

TEST_F(PaymentTest, StartAnswersTheServicesCheckoutForASignedInPlayer) {
  BackendPlayer ann = player("ann");
  Answer a = start(ann, 100000);
  ASSERT_TRUE(a.ok()) << a.body;
  const std::string ref = a.body["reference"];
  EXPECT_EQ(a.body["state"], "started");
  EXPECT_EQ(a.body["amount"], 100000);
  EXPECT_EQ(a.body["currency"], "NGN");
  EXPECT_EQ(a.body["checkoutUrl"], std::string(StandInPaymentService::kCheckout) + "/c_" + ref);
  EXPECT_EQ(a.body["testMode"], false);
  // Each payment its own reference.
  EXPECT_NE(started(ann, 100000), ref);
  Answer state = ann.get("/payments/" + ref);
  ASSERT_TRUE(state.ok()) << state.body;
  EXPECT_EQ(state.body["state"], "started");
  // Starting a payment moves no money; the balance waits for the webhook.
  EXPECT_EQ(state.body["walletBalance"], 0);
}

TEST_F(PaymentTest, StartIsRefusedWithoutAPlayersTokenOrAFitAmount) {
  BackendPlayer ann = player("ann");
  // Sent directly rather than through ann, so the request carries no player's token. The body
  // itself is acceptable, which leaves the missing token as the reason for the 401.
  HttpResponse anonymous =
      send("POST", "/payments/start", R"({"amount":100000,"channel":"paystack"})",
           {{"Content-Type", "application/json"}});
  EXPECT_EQ(anonymous.status, 401);
  // The rows are zero, a negative amount, one unit above the limit, a number sent as a string, and
  // an unknown channel. The body is kept as JSON so that a row can hold the wrong type.
  struct Case {
    json body;
    int status;
  } cases[] = {{{{"amount", 0}, {"channel", "paystack"}}, 400},
               {{{"amount", -500}, {"channel", "paystack"}}, 400},
               {{{"amount", backend::kMaxPayment + 1}, {"channel", "paystack"}}, 400},
               {{{"amount", "1000"}, {"channel", "paystack"}}, 400},
               {{{"amount", 100000}, {"channel", "bank"}}, 400}};
  for (const Case& c : cases) {
    Answer a = ann.post("/payments/start", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump();
    EXPECT_FALSE(a.ok());
  }
  // Someone else's payment is not shown.
  const std::string ref = started(ann, 100000);
  // Bob gets 404 rather than a refusal, so the answer does not confirm to him that the reference
  // exists.
  EXPECT_EQ(player("bob").get("/payments/" + ref).status, 404);
}

// The address comes from the service's answer and is checked before a player sees it. The rows are
// the right host without https, another host, the right host as the mere beginning of a longer
// one, the right host behind a user name, and a scheme that is no web page.
TEST_F(PaymentTest, ACheckoutOutsideTheServicesHttpsPagesIsNeverAnswered) {
  BackendPlayer ann = player("ann");
  for (const char* url : {"http://checkout.pay.example/c_x", "https://evil.example/c_x",
                          "https://checkout.pay.example.evil.example/c_x",
                          "https://user@checkout.pay.example/c_x", "javascript:alert(1)"}) {
    // Has to be set before the start, since the page's address is fetched while the payment is
    // being started.
    service.setCheckoutUrl(url);
    Answer a = start(ann, 100000);
    // 502 because the player's request was in order and it was the service's answer that could not
    // be used.
    EXPECT_EQ(a.status, 502) << url;
    // The fallback "?" makes a missing field fail too: checkoutUrl must be present and empty.
    EXPECT_EQ(a.body.value("checkoutUrl", "?"), "") << url;
    EXPECT_EQ(a.body["state"], "failed") << url;
  }
}

TEST_F(PaymentTest, AStartedPaymentWithNoWordFromTheServiceIsAbandoned) {
  BackendPlayer ann = player("ann");
  const std::string ref = started(ann, 50000);
  // Stops one millisecond short of the limit. The next step lands exactly on it and the payment is
  // already abandoned, so the limit itself counts as too old.
  clock->advanceMillis(backend::kPaymentAbandonMillis - 1);
  EXPECT_EQ(ann.get("/payments/" + ref).body["state"], "started");
  clock->advanceMillis(1);
  EXPECT_EQ(ann.get("/payments/" + ref).body["state"], "abandoned");
  // The money moved after all: a late success still credits, once.
  EXPECT_EQ(paidWebhook(ref, 50000).status, 200);
  EXPECT_EQ(ann.get("/payments/" + ref).body["state"], "paid");
  EXPECT_EQ(ann.balance(), 50000);
}

// The same fixture under its own suite name, which lets the webhook cases be selected by
// themselves.
class WebhookTest : public PaymentTest {};

// Each call the webhook may receive, and what it does to the player's balance.
TEST_F(WebhookTest, EachCaseCreditsOnceOrNothing) {
  // One row of the table. The call takes the reference as a parameter because it is known only
  // once the loop has started that row's payment. The log text matters because several rows share
  // status 200 with nothing credited, and it tells which check stopped them.
  struct Case {
    const char* name;
    int64_t credited;  // of the 1000.00 paid
    int status;
    std::string logged;
    std::function<HttpResponse(const std::string& ref)> call;
  };
  constexpr int64_t amount = kPaid;
  // A successful charge whose defaults match the payment the loop starts, so a row spells out just
  // what it changes.
  auto body = [](const std::string& ref, int64_t a = kPaid, const std::string& c = "NGN") {
    return StandInPaymentService::chargeBody("charge.success", ref, a, c);
  };
  const Case cases[] = {
      {"good", amount, 200, "paid; credited 1000.00 NGN",
       [&](const std::string& ref) { return paidWebhook(ref, amount); }},
      {"bad signature", 0, 401, "not the payment service's",
       [&](const std::string& ref) {
         // The right body signed with a different key.
         return webhook(body(ref), StandInPaymentService::sign(body(ref), "another key"));
       }},
      {"no signature", 0, 401, "not the payment service's",
       [&](const std::string& ref) { return webhook(body(ref), ""); }},
      {"signature of another body", 0, 401, "not the payment service's",
       [&](const std::string& ref) {
         // A genuine signature for 1000.00 attached to a body that claims 10000.00.
         return webhook(body(ref, 10 * amount), StandInPaymentService::sign(body(ref)));
       }},
      {"replayed", amount, 200, "already credited (a replay)",
       [&](const std::string& ref) {
         // The first delivery credits the player. The second is also answered 200 but adds
         // nothing, so the balance stays at 1000.00 and not 2000.00.
         EXPECT_EQ(paidWebhook(ref, amount).status, 200);
         return paidWebhook(ref, amount);
       }},
      {"unknown reference", 0, 200, "unknown reference",
       [&](const std::string&) {
         // The service is made to confirm this reference, so the missing payment on the cloud's
         // side is what prevents a credit.
         service.setVerify("pobo_unknown", {"success", amount, "NGN", true});
         return paidWebhook("pobo_unknown", amount);
       }},
      {"amount changed in the call", 0, 200, "differ",
       [&](const std::string& ref) {
         // The call is correctly signed for 10000.00 while the service's verify answer still holds
         // the started 1000.00, so the two disagree.
         std::string b = body(ref, 10 * amount);
         return webhook(b, StandInPaymentService::sign(b));
       }},
      {"amount changed at the service", 0, 200, "amount or currency is not the payment's",
       [&](const std::string& ref) {
         // Here the call and the service agree on 10000.00, which leaves the comparison with the
         // payment recorded at the start to catch it.
         service.setVerify(ref, {"success", 10 * amount, "NGN", true});
         std::string b = body(ref, 10 * amount);
         return webhook(b, StandInPaymentService::sign(b));
       }},
      {"currency changed", 0, 200, "amount or currency is not the payment's",
       [&](const std::string& ref) {
         // The number is unchanged and just the currency differs, so comparing amounts alone would
         // let this through.
         service.setVerify(ref, {"success", amount, "USD", true});
         std::string b = body(ref, amount, "USD");
         return webhook(b, StandInPaymentService::sign(b));
       }},
      {"verify call failing", 0, 503, "the verify call failed",
       [&](const std::string& ref) {
         // The last field makes the verify call itself fail. The answer is 503 rather than 200
         // because nothing was settled, and the payment stays started.
         service.setVerify(ref, {"success", amount, "NGN", false});
         return paidWebhook(ref, amount);
       }},
      {"the service says failed", 0, 200, "failed; nothing credited",
       [&](const std::string& ref) {
         // The webhook says the charge succeeded but the verify answer says failed, and the verify
         // answer wins.
         service.setVerify(ref, {"failed", amount, "NGN", true});
         return paidWebhook(ref, amount);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each row, named p0, p1 and so on, starts from a zero balance, so the whole
    // balance can be compared with what the row credits.
    BackendPlayer p = player("p" + std::to_string(n++));
    const std::string ref = started(p, amount);
    HttpResponse r = c.call(ref);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(p.balance(), c.credited);
    EXPECT_TRUE(log.anyContains(c.logged)) << c.logged;
    // Several rows expect the same log text, so without this a row could pass on a line left by an
    // earlier one.
    log.clear();
    // A credited payment is paid, and a call that was turned down leaves it started. The one
    // exception is a verify answer of failed, which settles the payment as failed.
    EXPECT_EQ(p.get("/payments/" + ref).body["state"],
              c.credited
                  ? "paid"
                  : (std::string(c.name) == "the service says failed" ? "failed" : "started"));
  }
  std::string out;
  // After the whole table has run, including the replay, the balances still match the ledger.
  EXPECT_EQ(operatorCommand({"backend", "audit"}, out), 0) << out;
}

TEST_F(PaymentTest, ARefundIsDebitedOnceAndASpentBalanceBlocksEntries) {
  BackendPlayer ann = player("ann");
  BackendPlayer host = player("host");
  const std::string ref = started(ann, 100000);
  ASSERT_EQ(paidWebhook(ref, 100000).status, 200);
  // 600.00 of it spent on a tournament.
  fx.cloud().backend().run(
      [&](Tournaments& t, int64_t nowMs) { t.credit(host.uid, 100000, nowMs); });
  std::string id = host.create("Cup", 60000, 10).body.value("id", "");
  ASSERT_TRUE(ann.join(id).ok());
  // 1000.00 paid in less the 600.00 entry leaves 400.00.
  ASSERT_EQ(ann.balance(), 40000);

  std::string out;
  EXPECT_EQ(operatorCommand({"backend", "refund", ref}, out), 0) << out;
  // The refund takes back the full 1000.00 although 400.00 is left, and 400.00 - 1000.00 =
  // -600.00.
  EXPECT_NE(out.find("balance -600.00"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot enter tournaments"), std::string::npos) << out;
  EXPECT_EQ(ann.balance(), -60000);
  // A repeated refund is refused. The unchanged balance and the service's count of one refund show
  // that it had no effect on either side.
  EXPECT_EQ(operatorCommand({"backend", "refund", ref}, out), 1) << out;
  EXPECT_EQ(ann.balance(), -60000);
  EXPECT_EQ(service.refunds(), 1);
  EXPECT_EQ(ann.get("/payments/" + ref).body["state"], "refunded");

  // Below zero, no entry, not even a free one, until the player tops up.
  std::string other = host.create("Second", 100, 10).body.value("id", "");
  EXPECT_FALSE(ann.join(other).ok());
  const std::string again = started(ann, 100000);
  // The top-up brings -600.00 to 400.00, which covers the 1.00 entry that was refused just before.
  ASSERT_EQ(paidWebhook(again, 100000).status, 200);
  EXPECT_TRUE(ann.join(other).ok());

  EXPECT_EQ(operatorCommand({"backend", "payments", ann.uid}, out), 0);
  // The listing separates its columns with two spaces. Both payments have the same amount and
  // player, so the reference and the state tell them apart.
  EXPECT_NE(out.find(ref + "  " + ann.uid + "  1000.00 NGN  paystack  refunded"), std::string::npos)
      << out;
  EXPECT_NE(out.find(again + "  " + ann.uid + "  1000.00 NGN  paystack  paid"), std::string::npos)
      << out;
  // Having been below zero is not a finding in itself. Ann's movements, +1000.00 - 600.00 -
  // 1000.00 + 1000.00 - 1.00, add up to 399.00.
  EXPECT_EQ(operatorCommand({"backend", "audit"}, out), 0) << out;
}

TEST_F(PaymentTest, ARefundTheServiceConfirmsLaterIsDebitedByItsWebhook) {
  service.refundStatus = "pending";
  BackendPlayer ann = player("ann");
  const std::string ref = started(ann, 100000);
  ASSERT_EQ(paidWebhook(ref, 100000).status, 200);
  std::string out;
  EXPECT_EQ(operatorCommand({"backend", "refund", ref}, out), 0) << out;
  EXPECT_NE(out.find("debited when it confirms"), std::string::npos) << out;
  EXPECT_EQ(ann.balance(), 100000);
  PaymentWebhook refund;
  refund.event = "refund.processed";
  // A refund call names the original payment in this field, which is how the debit finds its
  // player.
  refund.data.transaction_reference = ref;
  refund.data.status = "processed";
  const std::string body = refund.toJson();
  // The same body is delivered twice and accepted both times, but one debit is made: 1000.00 -
  // 1000.00 = 0, where a second would give -1000.00.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(webhook(body, StandInPaymentService::sign(body)).status, 200);
  EXPECT_EQ(ann.balance(), 0);
  EXPECT_EQ(operatorCommand({"backend", "audit"}, out), 0) << out;
}

TEST_F(PaymentTest, TheAuditFindsABalanceItsLedgerDoesNotExplain) {
  BackendPlayer ann = player("ann");
  ASSERT_EQ(paidWebhook(started(ann, 100000), 100000).status, 200);
  std::string out;
  // Establishes that the audit passes beforehand, so the findings further down come from the edits
  // to the data file.
  ASSERT_EQ(operatorCommand({"backend", "audit"}, out), 0) << out;
  // A tournament entered and a match played add up too.
  BackendPlayer bob = player("bob");
  fx.cloud().backend().run(
      [&](Tournaments& t, int64_t nowMs) { t.credit(bob.uid, 100000, nowMs); });
  std::string id = ann.create("Cup", 20000, 10).body.value("id", "");
  ASSERT_TRUE(ann.join(id).ok());
  ASSERT_TRUE(bob.join(id).ok());
  // A 50.00 stake costs 55.00 with its fee. Ann is left with 1000.00 - 200.00 - 55.00 = 745.00,
  // the figure the audit quotes below.
  ASSERT_TRUE(ann.pair(5000).ok());
  ASSERT_TRUE(bob.pair(5000).ok());
  ASSERT_EQ(operatorCommand({"backend", "audit"}, out), 0) << out;
  // Opens the data file directly, beside the running cloud, so that rows can change without the
  // ledger entries the backend would write.
  backend::SqliteDatabase db(fx.dataFile());
  db.transaction([&](backend::SqlTransaction& tx) {
    // Each of the four edits upsets a different comparison: 0.05 on ann's balance, no payment left
    // in state paid, a 7.00 prize the ledger lacks, and 0.01 more paid for bob's match.
    tx.exec("UPDATE backend_users SET balance = balance + 5 WHERE uid = $1", {ann.uid});
    tx.exec("UPDATE backend_payments SET state = 'started'");
    tx.exec("UPDATE backend_entries SET prize = 700 WHERE uid = $1", {bob.uid});
    tx.exec("UPDATE backend_match_entries SET paid = paid + 1 WHERE uid = $1", {bob.uid});
  });
  // One run must report all four differences, so the audit does not stop at the first one it
  // finds.
  EXPECT_EQ(operatorCommand({"backend", "audit"}, out), 2);
  EXPECT_NE(out.find(ann.uid + ": balance 745.05 but the ledger adds up to 745.00"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(ann.uid + ": payments credited 1000.00 but the paid payments hold 0.00"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find(bob.uid + ": tournament prizes and refunds credited 0.00 but the entries won 7.00"),
      std::string::npos)
      << out;
  EXPECT_NE(
      out.find(bob.uid + ": match stakes and fees debited 55.00 but the match entries paid 55.01"),
      std::string::npos)
      << out;
}

TEST(PaymentOff, WithoutAServicePaymentsAreOffAndSaySo) {
  CloudFixture fx;
  Sender send = [&](const std::string& m, const std::string& t, const std::string& b,
                    HttpHeaders h) { return fx.send(m, t, b, std::move(h)); };
  BackendPlayer ann = backendPlayer(send, "ann", "test-api-key");
  Answer a = ann.post("/payments/start", {{"amount", 100000}, {"channel", "paystack"}});
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body["state"], "off");
  EXPECT_EQ(a.message(), "Payments are off on this server");
  std::string body = StandInPaymentService::chargeBody("charge.success", "pobo_x", 100);
  // The call is correctly signed, so the 503 comes from payments being off and not from the
  // signature check.
  EXPECT_EQ(fx.send("POST", "/payments/webhook", body,
                    {{"x-paystack-signature", StandInPaymentService::sign(body)}})
                .status,
            503);
  // Null unless the test service was switched on in the options, so code using it has to know that
  // it was.
  EXPECT_EQ(fx.cloud().testPayments(), nullptr);
}

TEST(PaymentDataFile, BalancesOfAnOlderFileMayGoBelowZeroAfterOpening) {
  // Serves to create a data file with the backend's tables, which the block below then alters.
  CloudFixture first;
  const std::string file = first.dataFile();
  {
    backend::SqliteDatabase db(file);
    db.transaction([](backend::SqlTransaction& tx) {
      // Puts back a users table whose CHECK forbids negative balances, holding one row that must
      // survive the opening.
      tx.exec("DROP TABLE backend_users");
      tx.exec(
          "CREATE TABLE backend_users(uid TEXT PRIMARY KEY, first_name TEXT NOT NULL, "
          "last_name TEXT NOT NULL, email TEXT NOT NULL, photo_url TEXT NOT NULL, "
          "balance BIGINT NOT NULL DEFAULT 0 CHECK (balance >= 0), created_ms BIGINT NOT NULL)");
      tx.exec("INSERT INTO backend_users VALUES('u1', 'Ann', '', 'a@example.com', '', 700, 1)");
    });
  }
  LocalCloudOptions o;
  o.dataFile = file;
  // Opening the cloud on this file is the step under test: it has to lift the CHECK and keep the
  // row.
  LocalCloud reopened(o);
  backend::SqliteDatabase db(file);
  db.transaction([](backend::SqlTransaction& tx) {
    // With the CHECK still in place this update would fail. One changed row, and 700 - 1000 = -300
    // after it, show that both the rule is gone and the old balance was kept.
    EXPECT_EQ(tx.exec("UPDATE backend_users SET balance = balance - 1000 WHERE uid = 'u1'"), 1);
    EXPECT_EQ(tx.query("SELECT balance FROM backend_users WHERE uid = 'u1'")[0].integer(0), -300);
  });
}

// The built-in test service: the page, its two buttons and the webhook they send.
class CheckoutTest : public ::testing::Test {
 protected:
  static PaymentOptions testService() {
    PaymentOptions o;
    o.testService = true;
    return o;
  }
  CloudFixture fx{nullptr, 3600, {}, testService()};
  Sender send = [this](const std::string& m, const std::string& t, const std::string& b,
                       HttpHeaders h) { return fx.send(m, t, b, std::move(h)); };
  // Must run before a payment is started, as the checkout address is built from this base. Nothing
  // connects to it: the tests cut it off and send the path through the fixture.
  void SetUp() override { fx.cloud().testPayments()->setCheckoutBase("http://127.0.0.1:9"); }
  // The checkout page's path of a started payment.
  static std::string pagePath(const Answer& a) {
    std::string url = a.body.value("checkoutUrl", "");
    return url.substr(std::string("http://127.0.0.1:9").size());
  }
};

TEST_F(CheckoutTest, PayingTheTestCheckoutCreditsOnce) {
  BackendPlayer ann = backendPlayer(send, "ann", "test-api-key");
  Answer a = ann.post("/payments/start", {{"amount", 200000}, {"channel", "walletsAfrica"}});
  ASSERT_TRUE(a.ok()) << a.body;
  EXPECT_EQ(a.body["testMode"], true);
  const std::string page = pagePath(a);
  // rfind with position 0 can match only at the beginning, so this is a starts-with check.
  ASSERT_EQ(page.rfind("/pay/test/checkout/", 0), 0u) << page;
  HttpResponse shown = fx.send("GET", page);
  EXPECT_EQ(shown.status, 200);
  EXPECT_NE(shown.body.find("Pay 2000.00 NGN (test mode)"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find(">Cancel<"), std::string::npos);
  EXPECT_NE(shown.body.find("no money moves"), std::string::npos);

  // The credit is in place by the time the button's request is answered, so the balance can be
  // read without waiting.
  EXPECT_EQ(fx.send("POST", page + "/pay").status, 200);
  EXPECT_EQ(ann.balance(), 200000);
  // A second press changes nothing.
  EXPECT_EQ(fx.send("POST", page + "/pay").status, 409);
  // Once paid, the checkout refuses cancelling as well, and the payment stays paid.
  EXPECT_EQ(fx.send("POST", page + "/cancel").status, 409);
  EXPECT_EQ(ann.balance(), 200000);
  EXPECT_EQ(ann.get("/payments/" + a.body["reference"].get<std::string>()).body["state"], "paid");
}

TEST_F(CheckoutTest, ACancelledCheckoutCreditsNothing) {
  BackendPlayer ann = backendPlayer(send, "ann", "test-api-key");
  Answer a = ann.post("/payments/start", {{"amount", 50000}, {"channel", "paystack"}});
  ASSERT_TRUE(a.ok()) << a.body;
  HttpResponse cancelled = fx.send("POST", pagePath(a) + "/cancel");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_NE(cancelled.body.find("cancelled"), std::string::npos);
  EXPECT_EQ(ann.get("/payments/" + a.body["reference"].get<std::string>()).body["state"],
            "cancelled");
  EXPECT_EQ(ann.balance(), 0);
  // Cancelling is final: paying the same checkout afterwards is refused and the balance stays at
  // zero.
  EXPECT_EQ(fx.send("POST", pagePath(a) + "/pay").status, 409);
  EXPECT_EQ(ann.balance(), 0);
}

TEST_F(CheckoutTest, TheServicesOwnCallsNeedItsKey) {
  for (const char* target : {"/pay/test/transaction/verify/pobo_x", "/pay/test/refund",
                             "/pay/test/transaction/initialize"}) {
    // Tried with a wrong key and then with no key at all; both must be refused before the target
    // is looked at.
    EXPECT_EQ(fx.send("POST", target, "{}", {{"Authorization", "Bearer sk_test_guess"}}).status,
              401)
        << target;
    EXPECT_EQ(fx.send("GET", target).status, 401) << target;
  }
  // 404 and not 401, because the checkout pages are opened by the player's browser and ask for no
  // key.
  EXPECT_EQ(fx.send("GET", "/pay/test/checkout/nosuchcode").status, 404);
}

}  // namespace
}  // namespace pobo::cloud::test
