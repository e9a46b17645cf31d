#pragma once
// The cloud messaging service: a registration token for this device and messages pushed to it.
// subscribe() hands the backend the two handlers; the backend calls them on the main thread
// whenever a token or a message arrives. A new subscription replaces the last one. A device
// without a push service (the desktop) has no backend: subscribing logs that nothing will come.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pobo {

struct CloudMessage {
  std::string from;  // the sender
  std::map<std::string, std::string> data;
};

using CloudTokenHandler = std::function<void(const std::string& token)>;
using CloudMessageHandler = std::function<void(const CloudMessage& message)>;

class CloudMessagingBackend {
 public:
  virtual ~CloudMessagingBackend() = default;
  virtual void subscribe(CloudTokenHandler onToken, CloudMessageHandler onMessage) = 0;
};

class CloudMessaging {
 public:
  static constexpr const char* kUnavailable =
      "No cloud messaging on this device: no registration token or cloud messages will arrive";
  static void subscribe(CloudTokenHandler onToken, CloudMessageHandler onMessage);
  static void setBackend(std::shared_ptr<CloudMessagingBackend> backend);
};

}  // namespace pobo
