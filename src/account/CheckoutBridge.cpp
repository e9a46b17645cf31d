/*
 * Both payment starts go through one helper that opens the scene's checkout panel with a channel
 * name, while the toast only shows a text.
 */
#include "account/CheckoutBridge.h"

#include "account/Multiplayer.h"
#include "account/PaymentCheckout.h"
#include "platform/log/Log.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

void start(const char* channel) {
  Log::info(std::string("Payment bridge: ") + channel);
  // Looked up again on each start; with no panel in the scene, the request ends in a log line.
  if (PaymentCheckout* checkout = PaymentCheckout::current())
    checkout->open(channel);
  else
    Log::error("Payment bridge: the scene has no payment panel");
}

}  // namespace

void CheckoutBridge::toast() {
  Log::info("Payment bridge: toast");
  if (UI* ui = Multiplayer::ui) ui->showMessage(Strings::payInfoText);
}

void CheckoutBridge::initPaystack(const std::string&) {
  start("paystack");
}

void CheckoutBridge::initWalletAfrica(const std::string&) {
  start("walletsAfrica");
}

}  // namespace pobo
