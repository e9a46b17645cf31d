#pragma once
// Local notifications scheduled by the game for a later time. Main thread. The backend keeps
// what was scheduled and shows each notification when it is due; deliverDue() is its chance to
// do so, called by the game every frame. Without a backend a request is logged and dropped.
#include <cstdint>
#include <memory>
#include <string>

namespace pobo {

struct LocalNotification {
  std::string channelId;  // also the notification's id: scheduling the same id again replaces it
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
  // Shows what has come due by now; must return quickly when nothing has.
  virtual void deliverDue() {}
};

class LocalNotifications {
 public:
  static void schedule(const LocalNotification& notification);
  static void deliverDue();
  static void setBackend(std::shared_ptr<LocalNotificationBackend> backend);
};

}  // namespace pobo
