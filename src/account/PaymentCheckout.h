#pragma once
// Adding funds to the player's backend balance, as the desktop's payment bridge: the amount
// choice, the payment started at the backend, its checkout opened in the system browser, and
// the payment's state asked for until it is paid, failed, cancelled or abandoned. The balance
// lines follow the credit as soon as the backend reports it. Lives on the payment panel; its
// parts are found by name. Main thread.
//
// Polling: twice a second for the first two minutes (the player is at the checkout), then
// every three seconds, until the backend
// answers a final state; the backend calls a payment abandoned after 10 minutes without word
// from the payment service, and the game stops asking 11 minutes after the start in any case.
#include <array>
#include <cstdint>
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class Text;
struct FinishedRequest;
struct PaymentResponse;

class PaymentCheckout : public Behaviour<PaymentCheckout> {
 public:
  // The amounts offered, in whole currency units.
  static constexpr std::array<int64_t, 4> kAmounts{500, 1000, 2000, 5000};
  static constexpr float kFastPollSeconds = 0.5f, kSlowPollSeconds = 3.0f;
  static constexpr double kFastPollFor = 120.0, kGiveUpAfter = 11 * 60.0;

  enum class Phase { Closed, Choosing, Starting, Waiting, Done };

  GameObject* panel = nullptr;     // the whole panel (dim and card)
  GameObject* choice = nullptr;    // the amount buttons
  GameObject* waiting = nullptr;   // the state text and the checkout button
  GameObject* reopen = nullptr;    // opens the checkout again
  GameObject* testNote = nullptr;  // "no money moves"
  Text* status = nullptr;

  void configure(const ComponentConfig& cfg) override;
  void awake() override;
  void onDestroy() override;

  // The bridge's payment start: `channel` is "paystack" or "walletsAfrica".
  void open(const std::string& channel);
  // An amount button: whole currency units.
  void choose(int64_t units);
  void openCheckout();
  void close();

  Phase phase() const { return phase_; }
  const std::string& reference() const { return reference_; }
  // Addresses the game sends the player to: https, or the local test checkout on loopback.
  static bool openable(const std::string& url);

  static PaymentCheckout* current() { return current_; }

 private:
  // The panel in `phase`, its state text the caption `key` (none: empty) and `tail`.
  void show(Phase phase, const char* key, const std::string& tail = "");
  void onStarted(const FinishedRequest& request);
  void askState();
  void onState(const FinishedRequest& request);
  void finish(const PaymentResponse& answer);
  std::string channel_ = "paystack";
  std::string reference_, checkoutUrl_;
  bool testMode_ = false;
  double startedAt_ = 0;
  Phase phase_ = Phase::Closed;
  static inline PaymentCheckout* current_ = nullptr;
};

}  // namespace pobo
