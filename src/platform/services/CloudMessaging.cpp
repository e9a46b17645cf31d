/*
 * Keeps one process-wide backend behind a mutex and forwards a subscription to whichever backend
 * is set at that moment.
 */
#include "platform/services/CloudMessaging.h"

#include <mutex>

#include "platform/log/Log.h"

namespace pobo {

namespace {
std::mutex mutex;
std::shared_ptr<CloudMessagingBackend> current;
}  // namespace

void CloudMessaging::subscribe(CloudTokenHandler onToken, CloudMessageHandler onMessage) {
  std::shared_ptr<CloudMessagingBackend> b;
  {
    std::lock_guard lock(mutex);
    // The copied pointer keeps the backend alive and lets its subscribe run outside the lock.
    b = current;
  }
  if (b)
    b->subscribe(std::move(onToken), std::move(onMessage));
  else
    Log::info(kUnavailable);
}

void CloudMessaging::setBackend(std::shared_ptr<CloudMessagingBackend> backend) {
  std::lock_guard lock(mutex);
  current = std::move(backend);
}

}  // namespace pobo
