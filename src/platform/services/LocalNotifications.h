#pragma once
// Local notifications scheduled by the game for a later time. Main thread. Without a backend
// a request is logged and dropped.
#include <cstdint>
#include <memory>
#include <string>

namespace pobo {

struct LocalNotification {
  std::string channelId;
  std::string channelName;
  std::string channelDescription;
  int importance = 4;
  std::string title;
  std::string text;
  std::string smallIcon;
  std::string largeIcon;
  int64_t fireAtUtcMillis = 0;
};

class LocalNotificationBackend {
 public:
  virtual ~LocalNotificationBackend() = default;
  virtual void schedule(const LocalNotification& notification) = 0;
};

class LocalNotifications {
 public:
  static void schedule(const LocalNotification& notification);
  static void setBackend(std::shared_ptr<LocalNotificationBackend> backend);
};

}  // namespace pobo
