#pragma once
// The local-notification backend of a machine without a system scheduler: scheduled
// notifications are kept in the preferences store under kPrefsKey, so they survive a restart,
// and deliverDue() (main thread, every frame) shows each one once its fire time has passed,
// also one that came due while the game was closed. A notification is removed from the store
// before it is shown, so it shows once. Time comes from Clock.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/prefs/Prefs.h"
#include "platform/services/LocalNotifications.h"

namespace pobo {

// How a due notification reaches the player. Main thread.
class NotificationPresenter {
 public:
  virtual ~NotificationPresenter() = default;
  // False when it could not be shown (the backend then falls back to a toast).
  virtual bool present(const LocalNotification& notification) = 0;
};

// A toast while the game runs, and a log line.
class ToastNotificationPresenter : public NotificationPresenter {
 public:
  bool present(const LocalNotification& notification) override;
  // The toast's text: the title, then the text, without the pictographs the game's fonts lack
  // and with single blanks.
  static std::string toastText(const LocalNotification& notification);
};

class StoredNotifications : public LocalNotificationBackend {
 public:
  static constexpr const char* kPrefsKey = "notifications";

  // presenter null: toasts.
  StoredNotifications(std::shared_ptr<PrefsStore> store,
                      std::shared_ptr<NotificationPresenter> presenter = nullptr);

  void schedule(const LocalNotification& notification) override;
  void deliverDue() override;

  void setPresenter(std::shared_ptr<NotificationPresenter> presenter);
  // What is scheduled and not yet shown, earliest first.
  std::vector<LocalNotification> pending();

 private:
  std::vector<LocalNotification> load();
  void save(const std::vector<LocalNotification>& list);

  std::shared_ptr<PrefsStore> store_;
  std::shared_ptr<NotificationPresenter> presenter_;
  ToastNotificationPresenter toasts_;
  // The earliest fire time in the store: frames before it read nothing.
  int64_t nextDue_ = std::numeric_limits<int64_t>::max();
};

}  // namespace pobo
