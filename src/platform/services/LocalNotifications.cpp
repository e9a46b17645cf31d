/*
 * Forwards scheduling and delivery to one installed backend, held in a mutex-guarded shared
 * pointer.
 */
#include "platform/services/LocalNotifications.h"

#include <mutex>

#include "platform/log/Log.h"

namespace pobo {

namespace {
std::mutex mutex;
std::shared_ptr<LocalNotificationBackend> current;

// Returns its own reference, so the backend runs outside the lock and stays alive even if
// setBackend() replaces it during the call.
std::shared_ptr<LocalNotificationBackend> backend() {
  std::lock_guard lock(mutex);
  return current;
}
}  // namespace

void LocalNotifications::schedule(const LocalNotification& n) {
  if (auto b = backend())
    b->schedule(n);
  else
    Log::info("No notification service: dropped \"" + n.title + "\"");
}

void LocalNotifications::deliverDue() {
  if (auto b = backend()) b->deliverDue();
}

void LocalNotifications::setBackend(std::shared_ptr<LocalNotificationBackend> backend) {
  std::lock_guard lock(mutex);
  current = std::move(backend);
}

}  // namespace pobo
