// Payments on the built pobo-cloud: with --test-payments its own checkout pages are served on
// its address, a payment paid there is credited and the operator refunds it from the command
// line; without a service or the flag payments are off, and bad payment settings are refused
// before anything starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "integration/cloud_process.h"
#include "net/CurlTransport.h"
#include "unit/cloud/backend_support.h"

namespace pobo::test {
namespace {

using cloud::test::Answer;
using cloud::test::BackendPlayer;

// Runs the server and the operator's commands one after the other on a single data file, so that
// what a player pays over HTTP can be refunded and audited from the command line. serve() starts
// the server with the flags under test and must come before anything that uses base_, since the
// port is known only then. browser() fetches pages without a player's token, and command()
// prefixes the data file and gives back just the exit code. Tests stop the server before they run
// commands, so the file alone carries the state across.
class PaymentCloudProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo_payment_process_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "cloud.sqlite").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  cloud::test::Sender serve(const std::vector<std::string>& extra) {
    EXPECT_TRUE(server_.start(file_, "payment-process-secret", extra));
    base_ = "http://127.0.0.1:" + std::to_string(server_.port);
    return cloud::test::senderTo(base_, http_);
  }
  HttpResponse browser(const std::string& method, const std::string& url) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    return http_->sendBlocking(r);
  }
  int command(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", file_});
    return runCommand(args).first;
  }

  std::filesystem::path dir_;
  std::string file_, base_;
  ServerProcess server_;
  std::shared_ptr<HttpClient> http_ = std::make_shared<CurlTransport>();
};

TEST_F(PaymentCloudProcess, TheTestServiceIsPaidOnItsPageAndRefundedByTheOperator) {
  auto send = serve({"--test-payments"});
  BackendPlayer ann = cloud::test::backendPlayer(send, "ann", "any-key");
  // The amount is in hundredths, so 200000 shows as 2000.00 NGN on the page and in the operator's
  // list.
  Answer a = ann.post("/payments/start", {{"amount", 200000}, {"channel", "paystack"}});
  ASSERT_TRUE(a.ok()) << a.body;
  const std::string url = a.body["checkoutUrl"], ref = a.body["reference"];
  ASSERT_EQ(url.rfind(base_ + "/pay/test/checkout/", 0), 0u) << url;
  EXPECT_NE(browser("GET", url).body.find("Pay 2000.00 NGN (test mode)"), std::string::npos);
  // Opening the page pays nothing; the payment is this separate POST.
  ASSERT_EQ(browser("POST", url + "/pay").status, 200);
  EXPECT_EQ(ann.get("/payments/" + ref).body["state"], "paid");
  EXPECT_EQ(ann.balance(), 200000);
  server_.stop(SIGTERM);

  // The refund goes to the test service the command starts; the books still add up.
  EXPECT_EQ(command({"backend", "refund", ref}), 1) << "payments are off without the flag";
  EXPECT_EQ(command({"--test-payments", "backend", "refund", ref}), 0);
  EXPECT_EQ(command({"--test-payments", "backend", "refund", ref}), 1) << "refunded once";
  // Called directly because command() drops the printed text.
  auto listed = runCommand({"--data", file_, "backend", "payments"});
  EXPECT_NE(listed.second.find(ref + "  " + ann.uid + "  2000.00 NGN  paystack  refunded"),
            std::string::npos)
      << listed.second;
  // The audit runs without the payment flag and still exits with 0, which the refused settings in
  // the next test rely on.
  EXPECT_EQ(command({"backend", "audit"}), 0);
}

TEST_F(PaymentCloudProcess, WithoutAServiceOrTheFlagPaymentsAreOff) {
  auto send = serve({});
  BackendPlayer ann = cloud::test::backendPlayer(send, "ann", "any-key");
  Answer a = ann.post("/payments/start", {{"amount", 200000}, {"channel", "paystack"}});
  // The player gets a clear "off" state with the 503, not a failed payment.
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body["state"], "off");
  // With payments off the checkout path is not served, whatever reference follows it.
  EXPECT_EQ(browser("GET", base_ + "/pay/test/checkout/anything").status, 404);
  server_.stop(SIGTERM);
  struct Case {
    std::vector<std::string> settings;
    const char* why;
  } cases[] = {
      {{"--payment-service", "http://api.pay.example"}, "not https"},
      {{"--payment-service", "https://api.pay.example"}, "no secret key"},
      {{"--test-payments", "--payment-service", "https://api.pay.example"}, "both"},
      {{"--payment-checkout", "https://checkout.pay.example"}, "a checkout without a service"},
      {{"--payment-currency", "naira"}, "not a currency code"},
  };
  // Each case is put before a harmless audit, for example --payment-currency naira backend audit.
  // Since audit needs no payment service, an exit code of 1 points to the settings.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.settings;
    args.insert(args.end(), {"backend", "audit"});
    EXPECT_EQ(command(args), 1) << c.why;
  }
}

}  // namespace
}  // namespace pobo::test
