#pragma once
// Hands payments to the app's own platform-side payment bridge (PaymentBridge): a toast, a
// Paystack payment start and a Wallets Africa payment start, each bound to a screen control.
// Nothing comes back. Main thread.
#include <memory>
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class PaymentBridgeClass;

class Paystack : public Behaviour<Paystack> {
 public:
  static constexpr const char* kBridgeClass = "com.brimsen.pobo.paystack.paystack.AndroidBridge";

  // The bridge class's handle, kept after each call.
  std::shared_ptr<PaymentBridgeClass> javaClass;

  Paystack();
  Paystack(const Paystack& other);

  void toast();
  void paystack();
  void walletsAfrica();

  // The scene's payment component while one is awake (null otherwise).
  static Paystack* current() { return current_; }
  void awake() override;
  void onDestroy() override;

 private:
  static inline Paystack* current_ = nullptr;
};

}  // namespace pobo
