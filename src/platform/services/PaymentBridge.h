#pragma once
// The app's own platform-side payment bridge: a class of the app package with three static
// operations, called with the current activity and, for a payment start, the bearer token.
// Nothing comes back; a payment's outcome is not seen by the game. Main thread.
//
// The bearer token is a secret setting: it is handed to the backend and never logged.
#include <memory>
#include <string>

namespace pobo {

class PaymentBridgeClass {
 public:
  virtual ~PaymentBridgeClass() = default;
  virtual void toast() = 0;
  virtual void initPaystack(const std::string& bearerToken) = 0;
  virtual void initWalletAfrica(const std::string& bearerToken) = 0;
};

class PaymentBridge {
 public:
  // The bridge class of that name (null when the platform has none: the call is dropped).
  static std::shared_ptr<PaymentBridgeClass> open(const std::string& className);
  // The backend and the bearer token, set by the app or a test before the scene starts.
  static void setBackend(std::shared_ptr<PaymentBridgeClass> backend);
  static void setBearerToken(std::string token);
  static std::string bearerToken();
};

}  // namespace pobo
