// Adding funds in the real window on the embedded cloud and its test payment service: the
// amount choice, the checkout opened in the (recorded) browser and paid over HTTP as a
// browser would, the tournament balance line following the credit, and a paid tournament
// joined with it; and a cancelled checkout that credits nothing.

#include <gtest/gtest.h>

#include "account/CheckoutBridge.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/PaymentCheckout.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/EconomyRegistry.h"
#include "cloud/LocalCloud.h"
#include "competitions/LocalStorageUtil.h"
#include "competitions/RoyalChild.h"
#include "desktop_support.h"
#include "headless/RecordingServices.h"
#include "net/CurlTransport.h"
#include "platform/services/Browser.h"
#include "platform/time/Time.h"
#include "platform/ui/Button.h"
#include "screens/Strings.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

using cloud::backend::Profile;
using cloud::backend::Tournaments;

// Each test starts in the open tournament browser, signed in with a balance of 0 and one paid
// tournament by another player on the backend. The tests pay through real HTTP requests to the
// checkout address, then check the result twice: on screen and directly in the backend's books.
class PaymentWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    openStores();
    installEconomyServices(Settings{}, std::make_shared<CheckoutBridge>());
    startWindow();
    browser_ = std::make_shared<RecordingBrowser>();
    // Browser keeps its backend statically, so addresses the game asks to open land in
    // browser_->opened, where checkout() picks them up.
    Browser::setBackend(browser_);
    signIn();
    // Sign-in completes over several frames, so both signs of it are awaited before the menu is
    // touched.
    ASSERT_TRUE(frameUntil([&] {
      return !LocalStorageUtil::getAuthKey().empty() && log_.contains("Leaderboard is Ready");
    })) << "no backend sign-in";
    ASSERT_TRUE(closeFirstDay());
    // Someone else's tournament with a fee of 500.00.
    backend().run([&](Tournaments& t, int64_t nowMs) {
      // The host is signed in before create names it as the owner. Amounts are in hundredths:
      // 50000 is the fee of 500.00, and 10 is the player limit.
      t.signIn(Profile{"host", "Kemi", "", "", "", 0, 0, 0, 0, 0}, nowMs);
      cup_ = t.create("host", "Paid Cup", 50000, 10, nowMs);
    });
    press("multi");
    press("royalButton");
    // The balance line must be filled too, since the tests read it straight away.
    ASSERT_TRUE(frameUntil([&] {
      return log_.anyContains("getRoyalRumbleMatchesCallback: amount") && !shown("loaderPanel") &&
             !text("royalBalance").empty();
    }));
  }
  // Runs even when SetUp skipped or failed early, so it only resets the process-wide browser and
  // economy services, which would otherwise reach into the next test.
  void TearDown() override {
    WindowTest::TearDown();
    Browser::setBackend(nullptr);
    installEconomyServices(Settings{}, nullptr);
  }
  cloud::backend::TournamentBackend& backend() { return cloud_->localCloud()->backend(); }
  // In hundredths, read from the backend and not from the screen; -1 would mean the callback never
  // ran.
  int64_t balance() {
    int64_t b = -1;
    backend().run([&](Tournaments& t, int64_t) { b = t.profile(FBHolder::userID)->balance; });
    return b;
  }
  void shootPanel(const std::string& name) {
    const std::string path = shootClear(name);
    ASSERT_FALSE(path.empty()) << name;
    SurfacePtr shot = test::loadPng(path);
    ASSERT_TRUE(shot);
    EXPECT_GT(test::distinctColors(shot.get()), 8) << name;
  }
  // Picks an amount and waits for the browser to be asked to open its checkout.
  std::string checkout(const char* amountControl) {
    // Expects the browser's recorded list to be empty beforehand: it is not cleared here, so an
    // earlier address would end the wait at once. The checks are EXPECT because ASSERT cannot be
    // used in a function returning a value; a failure yields an empty string for the caller to
    // test.
    press("royalAddFunds");
    EXPECT_TRUE(shown("payPanel"));
    EXPECT_TRUE(shown("payChoice"));
    press(amountControl);
    EXPECT_TRUE(frameUntil([&] { return !browser_->opened.empty(); }));
    return browser_->opened.empty() ? "" : browser_->opened.back();
  }
  // What the browser's form sends when a checkout button is pressed.
  HttpResponse post(const std::string& url) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // Blocks without running a frame, so the game notices the outcome only when the caller
    // advances frames afterwards.
    return http_.sendBlocking(r);
  }
  HttpResponse get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return http_.sendBlocking(r);
  }
  RoyalChild* row(const std::string& id) {
    // Rows awaiting destruction remain among the children after the list is rebuilt, so they are
    // passed over. Look the row up again after each reload; null means it is not on the current
    // page.
    for (auto& c : find("royalView")->children())
      if (auto* r = c->getComponent<RoyalChild>())
        if (!c->destroyPending() && r->tournament.id == id) return r;
    return nullptr;
  }

  std::shared_ptr<RecordingBrowser> browser_;
  CurlTransport http_;
  std::string cup_;
};

TEST_F(PaymentWindow, PaidCheckoutRaisesTheBalanceLineAndPaysATournamentEntry) {
  EXPECT_EQ(text("royalBalance"), Strings::royalBalanceText + " 0");
  UI& ui = *Multiplayer::ui;
  press("royalAddFunds");
  ASSERT_TRUE(shown("payPanel"));
  for (const std::string& language : Strings::languageNames()) {
    SCOPED_TRACE(language);
    ui.setLanguage(language);
    EXPECT_EQ(text("payTitle"), Strings::caption(language, "payTitleText"));
    shootPanel("pay_amounts_" + language + "_540x960");
  }
  ui.setLanguage("english");
  // Closed again because checkout() opens the panel itself.
  press("payClose");

  const std::string url = checkout("payAmount1000");
  ASSERT_TRUE(PaymentCheckout::openable(url)) << url;
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  EXPECT_TRUE(shown("payWaiting"));
  EXPECT_TRUE(shown("payTestNote"));
  for (const std::string& language : Strings::languageNames()) {
    SCOPED_TRACE(language);
    ui.setLanguage(language);
    EXPECT_EQ(text("payStatus"), Strings::caption(language, "payWaitingText"));
    shootPanel("pay_waiting_" + language + "_540x960");
  }
  // The remaining checks and the picture without a language in its name use English.
  ui.setLanguage("english");

  HttpResponse page = get(url);
  ASSERT_EQ(page.status, 200) << page.error;
  EXPECT_NE(page.body.find("Pay 1000.00 NGN (test mode)"), std::string::npos) << page.body;
  ASSERT_EQ(post(url + "/pay").status, 200);
  // Taken after the post has returned, so the request itself is not counted in the second allowed.
  const double paidAt = Time::timeAsDouble();
  ASSERT_TRUE(frameUntil([&] { return text("royalBalance").find("1,000") != std::string::npos; }));
  const double took = Time::timeAsDouble() - paidAt;
  std::printf("balance line after the payment: %.2f s\n", took);
  EXPECT_LT(took, 1.0) << "the balance line follows the credit within a second";
  EXPECT_EQ(balance(), 100000);
  // A prefix match: the status may go on after the paid phrase.
  EXPECT_EQ(text("payStatus").rfind(Strings::payPaidText, 0), 0u) << text("payStatus");
  shootPanel("pay_paid_540x960");
  press("payClose");
  EXPECT_FALSE(shown("payPanel"));

  // The paid tournament, joined with the new balance.
  press("royalBack");
  press("royalButton");
  ASSERT_TRUE(frameUntil([&] { return row(cup_) != nullptr && !shown("loaderPanel"); }));
  row(cup_)->select->click();
  press("confirmYes");
  // 1,000 less the fee of 500 leaves 500. The earlier "1,000" does not contain "500", so a match
  // proves the line has changed.
  ASSERT_TRUE(frameUntil([&] { return text("royalBalance").find("500") != std::string::npos; }));
  EXPECT_EQ(balance(), 50000);
  EXPECT_TRUE(log_.anyContains("royalRumbleMatchJoinedCallback : successful message"));
}

// Adds nothing to the fixture but a separate suite name, under which the cancelled case can be
// selected alone.
class CheckoutWindow : public PaymentWindow {};

TEST_F(CheckoutWindow, ACancelledCheckoutCreditsNothingAndSaysSo) {
  const std::string url = checkout("payAmount500");
  ASSERT_FALSE(url.empty());
  ASSERT_EQ(post(url + "/cancel").status, 200);
  ASSERT_TRUE(frameUntil([&] { return text("payStatus") == Strings::payCancelledText; }));
  EXPECT_TRUE(toasted(Strings::payCancelledText));
  EXPECT_FALSE(shown("payReopen"));
  // Backend and screen are both checked, so neither a hidden credit nor a stale line would pass.
  EXPECT_EQ(balance(), 0);
  EXPECT_EQ(text("royalBalance"), Strings::royalBalanceText + " 0");
  // A new choice starts afresh.
  press("payClose");
  press("royalAddFunds");
  EXPECT_TRUE(shown("payChoice"));
}

}  // namespace
}  // namespace pobo
