#include "platform/services/LocalNotifications.h"

#include <mutex>

#include "platform/log/Log.h"

namespace pobo {

namespace {
std::mutex mutex;
std::shared_ptr<LocalNotificationBackend> current;
}  // namespace

void LocalNotifications::schedule(const LocalNotification& n) {
  std::shared_ptr<LocalNotificationBackend> b;
  {
    std::lock_guard lock(mutex);
    b = current;
  }
  if (b)
    b->schedule(n);
  else
    Log::info("No notification service: dropped \"" + n.title + "\"");
}

void LocalNotifications::setBackend(std::shared_ptr<LocalNotificationBackend> backend) {
  std::lock_guard lock(mutex);
  current = std::move(backend);
}

}  // namespace pobo
