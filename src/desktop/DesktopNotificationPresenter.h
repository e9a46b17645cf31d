#pragma once
// Due notifications through the desktop's notification service: the freedesktop notification
// interface on the session bus, reached with libnotify. Main thread.
#include <memory>
#include <string>

#include "platform/services/StoredNotifications.h"

namespace pobo {

class DesktopNotificationPresenter : public NotificationPresenter {
 public:
  // Null (and a log line) when no notification service answers on the session bus.
  // iconFolder holds the notifications' pictures as "<name>.svg".
  static std::shared_ptr<DesktopNotificationPresenter> connect(const std::string& iconFolder);
  ~DesktopNotificationPresenter() override;
  DesktopNotificationPresenter(const DesktopNotificationPresenter&) = delete;
  DesktopNotificationPresenter& operator=(const DesktopNotificationPresenter&) = delete;

  bool present(const LocalNotification& notification) override;

 private:
  explicit DesktopNotificationPresenter(std::string iconFolder)
      : iconFolder_(std::move(iconFolder)) {}
  std::string iconPath(const std::string& name) const;

  std::string iconFolder_;
};

}  // namespace pobo
