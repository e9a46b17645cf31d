/*
 * Takes one payment from the choice of an amount to its final state, with phase_ deciding which
 * calls count and which parts of the panel show. An amount is posted to the backend, whose answer
 * supplies a reference and a checkout page; the page opens in the browser while the state is asked
 * for again and again by that reference. Each answer either ends the payment or sets the timer for
 * the next question, so one question is out at a time. Hiding the panel does not stop this, and
 * the result still arrives as a toast.
 */
#include "account/PaymentCheckout.h"

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/BackendMessages.h"
#include "competitions/HttpUtil.h"
#include "competitions/RoyalRumbleScript.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/services/Browser.h"
#include "platform/time/Time.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

void toast(const std::string& text) {
  if (UI* ui = Multiplayer::ui) ui->showMessage(text);
}

// Money travels as whole hundredths and is divided just for display: 150050 becomes 1500.5.
std::string money(int64_t hundredths) {
  return UI::getNaira(static_cast<double>(hundredths) / 100.0);
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

void PaymentCheckout::configure(const ComponentConfig& cfg) {
  panel = cfg.optionalRef("panel");
  // The panel may be left out of the configuration, and the component's own object then takes its
  // place.
  if (!panel) panel = &gameObject();
  choice = cfg.ref("choice");
  waiting = cfg.ref("waiting");
  reopen = cfg.ref("reopen");
  testNote = cfg.ref("testNote");
  status = cfg.ref("status")->getComponent<Text>();
  if (!status) throw SceneError("'status' has no Text");
}

void PaymentCheckout::awake() {
  current_ = this;
}

void PaymentCheckout::onDestroy() {
  // Clears the pointer just when it is still this object's, so a newer panel that has already
  // woken stays current.
  if (current_ == this) current_ = nullptr;
}

// Accepts https with something after the scheme and no '@', because text before an '@' is not the
// host the browser goes to. Plain http passes for the two loopback names alone, with a port made
// of digits and the test checkout's path: port 8080 passes, an empty one or 80a0 does not. Spaces,
// quotes, angle brackets and backslashes are refused first, for both forms.
bool PaymentCheckout::openable(const std::string& url) {
  if (url.find_first_of(" \t\r\n\"'<>\\") != std::string::npos) return false;
  if (startsWith(url, "https://") && url.size() > 8) return url.find('@') == std::string::npos;
  for (const char* host : {"http://127.0.0.1:", "http://localhost:"}) {
    if (!startsWith(url, host)) continue;
    size_t slash = url.find('/', std::string(host).size());
    if (slash == std::string::npos) return false;
    const std::string port = url.substr(std::string(host).size(), slash - std::string(host).size());
    return !port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
           startsWith(url.substr(slash), "/pay/test/checkout/");
  }
  return false;
}

void PaymentCheckout::show(Phase phase, const char* key, const std::string& tail) {
  phase_ = phase;
  panel->setActive(phase != Phase::Closed);
  choice->setActive(phase == Phase::Choosing);
  waiting->setActive(phase == Phase::Starting || phase == Phase::Waiting || phase == Phase::Done);
  // Reads checkoutUrl_, so the address must be stored before the Waiting phase is shown or the
  // button stays hidden.
  reopen->setActive(phase == Phase::Waiting && !checkoutUrl_.empty());
  testNote->setActive(testMode_ && phase != Phase::Choosing);
  // A caption of its own follows the language; one with a figure after it is set once.
  const std::string* caption = key ? Strings::text(key) : nullptr;
  status->key = caption && tail.empty() ? key : "";
  // With no key the tail alone is shown, which is empty while an amount is being chosen.
  status->text = caption ? *caption + tail : tail;
}

void PaymentCheckout::open(const std::string& channel) {
  if (phase_ == Phase::Starting || phase_ == Phase::Waiting) {
    // One payment at a time: the one under way is shown again.
    panel->setActive(true);
    return;
  }
  if (FBHolder::userID.empty()) {
    toast(Strings::paySignInText);
    return;
  }
  channel_ = channel;
  // Drops what the previous payment left, so its reference, address and test note cannot carry
  // over into this one.
  reference_.clear();
  checkoutUrl_.clear();
  testMode_ = false;
  Log::info("Payment: choosing an amount (" + channel + ")");
  show(Phase::Choosing, nullptr);
}

void PaymentCheckout::choose(int64_t units) {
  // The phase leaves Choosing before the request goes out, so a second tap on an amount ends here
  // and starts no second payment.
  if (phase_ != Phase::Choosing) return;
  bool offered = false;
  for (int64_t a : kAmounts) offered = offered || a == units;
  if (!offered) {
    Log::error("Payment: " + std::to_string(units) + " is not an amount on offer");
    return;
  }
  show(Phase::Starting, "payStartingText");
  Log::info("Payment: starting " + std::to_string(units) + " through " + channel_);
  // The request carries hundredths: 500 units are sent as 50000.
  const PaymentStartRequest body{units * 100, channel_};
  startRoutine(HttpUtil::Post(HttpUtil::paymentStart, body.toJson(),
                              [this](const FinishedRequest& r) { onStarted(r); }));
}

void PaymentCheckout::onStarted(const FinishedRequest& request) {
  if (phase_ != Phase::Starting) return;
  const auto answer = parseResponse<PaymentResponse>(request);
  // Tested before the general failure check, so that payments being switched off gets its own
  // caption whatever status came with it.
  if (answer.state == "off") {
    Log::info("Payment: payments are off on this server");
    show(Phase::Done, "payOffText");
    toast(Strings::payOffText);
    return;
  }
  if (request.failed() || request.response.status >= 300 || !answer.ok() ||
      answer.reference.empty()) {
    Log::error("Payment: not started: " +
               (request.failed() ? std::string("no answer") : answer.message));
    show(Phase::Done, "payErrorText");
    toast(Strings::payErrorText);
    return;
  }
  reference_ = answer.reference;
  testMode_ = answer.testMode;
  // Both the polling pace and the give-up limit are measured from this answer, not from the tap on
  // the amount.
  startedAt_ = Time::timeAsDouble();
  if (!openable(answer.checkoutUrl)) {
    Log::error("Payment " + reference_ + ": the checkout address is not one the game opens");
    show(Phase::Done, "payErrorText");
    toast(Strings::payErrorText);
    return;
  }
  checkoutUrl_ = answer.checkoutUrl;
  Log::info("Payment " + reference_ + ": checkout opened in the browser");
  show(Phase::Waiting, "payWaitingText");
  openCheckout();
  invoke([this] { askState(); }, kFastPollSeconds);
}

void PaymentCheckout::openCheckout() {
  if (checkoutUrl_.empty()) return;
  // A browser that does not open leaves the phase at Waiting, so the player can try again with the
  // reopen button while polling goes on.
  if (!Browser::openURL(checkoutUrl_)) toast(Strings::payBrowserText);
}

void PaymentCheckout::close() {
  // A payment under way is still followed: its credit shows when it lands.
  panel->setActive(false);
  // Starting and Waiting are kept because onStarted, askState and onState ignore anything that
  // arrives in another phase.
  if (phase_ != Phase::Starting && phase_ != Phase::Waiting) phase_ = Phase::Closed;
}

void PaymentCheckout::askState() {
  if (phase_ != Phase::Waiting || reference_.empty()) return;
  // Checked before each question, so the limit of 660 seconds also ends a payment whose questions
  // keep failing.
  if (Time::timeAsDouble() - startedAt_ > kGiveUpAfter) {
    Log::error("Payment " + reference_ + ": no final answer; the game stops asking");
    show(Phase::Done, "payAbandonedText");
    toast(Strings::payAbandonedText);
    return;
  }
  // The reference is copied at the time of asking, and an answer counts only while that payment is
  // still the current one.
  const std::string asked = reference_;
  startRoutine(HttpUtil::Get(HttpUtil::payment + "/" + urlEncode(reference_),
                             [this, asked](const FinishedRequest& r) {
                               if (asked == reference_) onState(r);
                             }));
}

void PaymentCheckout::onState(const FinishedRequest& request) {
  if (phase_ != Phase::Waiting) return;
  const auto answer = parseResponse<PaymentResponse>(request);
  // A lost connection, an error status or the state "started" is not final: each leads to another
  // question below.
  if (!request.failed() && request.response.status < 300 && answer.ok() &&
      answer.state != "started") {
    finish(answer);
    return;
  }
  // At 90 seconds the next question waits 0.5 seconds, at 130 seconds it waits 3.
  const bool early = Time::timeAsDouble() - startedAt_ < kFastPollFor;
  invoke([this] { askState(); }, early ? kFastPollSeconds : kSlowPollSeconds);
}

void PaymentCheckout::finish(const PaymentResponse& answer) {
  Log::info("Payment " + reference_ + ": " + answer.state);
  // The balance the backend holds now, on the browser's line at once.
  if (RoyalRumbleScript* browser = RoyalRumbleScript::instance();
      browser && answer.walletBalance != -1) {
    browser->walletBalance = answer.walletBalance;
    browser->showBalance();
  }
  const bool paid =
      answer.state == "paid" || answer.state == "refund pending" || answer.state == "refunded";
  const char* key = paid                          ? "payPaidText"
                    : answer.state == "cancelled" ? "payCancelledText"
                    : answer.state == "abandoned" ? "payAbandonedText"
                                                  : "payFailedText";
  // show() turns the panel on for the Done phase, so its earlier state is saved and put back: a
  // player who closed it gets the toast without the panel reappearing.
  const bool shown = panel->activeSelf();
  show(Phase::Done, key, paid ? " " + money(answer.walletBalance) : "");
  panel->setActive(shown);
  // Uses the text show() has just built, so the toast includes the new balance after a paid state.
  toast(status->text);
}

}  // namespace pobo
