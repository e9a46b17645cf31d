#pragma once
// The payment bridge of the desktop game: the payment starts open the game's own checkout
// (PaymentCheckout: an amount, then the payment service's page in the browser, credited by
// the backend), and the bridge's toast says how paying works. The bearer token it is handed
// is not needed here and never logged. Main thread.
#include <string>

#include "platform/services/PaymentBridge.h"

namespace pobo {

class CheckoutBridge : public PaymentBridgeClass {
 public:
  void toast() override;
  void initPaystack(const std::string& bearerToken) override;
  void initWalletAfrica(const std::string& bearerToken) override;
};

}  // namespace pobo
