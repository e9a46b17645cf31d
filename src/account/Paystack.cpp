/*
 * Each payment call opens the bridge class afresh, keeps the handle in javaClass and forwards to
 * it; when no handle comes back, the call does nothing.
 */
#include "account/Paystack.h"

#include "platform/log/Log.h"
#include "platform/services/PaymentBridge.h"

namespace pobo {

Paystack::Paystack() {
  Log::info("in my head");
}

// The copy shares the bridge handle but does not become current(); only awake does that.
Paystack::Paystack(const Paystack& other) : Behaviour<Paystack>(other), javaClass(other.javaClass) {
  Log::info("in my head");
}

void Paystack::awake() {
  current_ = this;
}

void Paystack::onDestroy() {
  // A component that woke later stays current when an older one is destroyed.
  if (current_ == this) current_ = nullptr;
}

void Paystack::toast() {
  javaClass = PaymentBridge::open(kBridgeClass);
  if (javaClass) javaClass->toast();
}

void Paystack::paystack() {
  javaClass = PaymentBridge::open(kBridgeClass);
  if (javaClass) javaClass->initPaystack(PaymentBridge::bearerToken());
}

void Paystack::walletsAfrica() {
  javaClass = PaymentBridge::open(kBridgeClass);
  if (javaClass) javaClass->initWalletAfrica(PaymentBridge::bearerToken());
}

}  // namespace pobo
