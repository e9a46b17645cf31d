#pragma once
// Registers the economy's component types ("UserProfile", "Paystack") and the button
// operations of its panels (the dialog panels of the screen controller, the profile screen's
// withdrawal and contact controls, the payment bridge's controls), and installs the links and
// the payment bridge's bearer token from the settings. Call once before loading the scene.
#include <memory>

namespace pobo {

struct Settings;
class PaymentBridgeClass;

void registerEconomyComponents();
// The link addresses, the payment bridge (its backend) and its bearer token from the settings.
void installEconomyServices(const Settings& settings, std::shared_ptr<PaymentBridgeClass> bridge);

}  // namespace pobo
