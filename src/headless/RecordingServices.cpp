/*
 * Swaps recording backends into the platform services for the lifetime of a guard, and keeps the
 * toast texts under a lock. The services are global, so one guard at a time should be alive: its
 * end clears the backends whoever set them.
 */
#include "headless/RecordingServices.h"

#include <algorithm>

namespace pobo {

void RecordingToasts::show(const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(text);
}

std::vector<std::string> RecordingToasts::texts() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so the caller can read it as more toasts arrive.
  return texts_;
}

bool RecordingToasts::contains(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

void RecordingToasts::clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

RecordingServicesGuard::RecordingServicesGuard(const std::string& dataFolder) {
  Toasts::setSink(services_.toasts);
  Browser::setBackend(services_.browser);
  ShareSheet::setBackend(services_.share);
  ScreenCapture::setBackend(services_.capture);
  ScreenCapture::setPersistentDataPath(dataFolder);
  AppQuit::setBackend(services_.quit);
  // Drops a quit request left over from before this guard.
  AppQuit::reset();
  PaymentBridge::setBackend(services_.payments);
}

RecordingServicesGuard::~RecordingServicesGuard() {
  Toasts::setSink(nullptr);
  Browser::setBackend(nullptr);
  ShareSheet::setBackend(nullptr);
  ScreenCapture::setBackend(nullptr);
  AppQuit::setBackend(nullptr);
  AppQuit::reset();
  PaymentBridge::setBackend(nullptr);
}

}  // namespace pobo
