// The facades of the small platform services: each forwards to the backend the app or a
// test installed. Backends are swapped under a lock so that a toast from a worker thread never
// sees a half-replaced sink.
#include <atomic>
#include <mutex>

#include "platform/log/Log.h"
#include "platform/services/AdService.h"
#include "platform/services/AppQuit.h"
#include "platform/services/Browser.h"
#include "platform/services/ScreenCapture.h"
#include "platform/services/ShareSheet.h"
#include "platform/services/Toasts.h"

namespace pobo {
namespace {

// Holds one shared pointer behind a mutex. get() returns a separate reference, so the lock is free
// again before the backend is used: a replaced backend lives until calls in progress finish, and a
// backend may call back into its own slot without deadlock.
template <class T>
class Slot {
 public:
  std::shared_ptr<T> get() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::shared_ptr<T> v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<T> value_;
};

// This and the slots below are function-local statics, built on first use, so a backend can be
// installed even during another file's static initialization.
Slot<ToastSink>& toastSlot() {
  static Slot<ToastSink> s;
  return s;
}
Slot<BrowserBackend>& browserSlot() {
  static Slot<BrowserBackend> s;
  return s;
}
Slot<ShareSheetBackend>& shareSlot() {
  static Slot<ShareSheetBackend> s;
  return s;
}
Slot<ScreenCaptureBackend>& captureSlot() {
  static Slot<ScreenCaptureBackend> s;
  return s;
}
Slot<AppQuitBackend>& quitSlot() {
  static Slot<AppQuitBackend> s;
  return s;
}
Slot<AdService>& adSlot() {
  static Slot<AdService> s;
  return s;
}
std::mutex g_folderMutex;
std::string g_folder = ".";
// Atomic, so the flag can be polled without a lock.
std::atomic<bool> g_quitRequested{false};

}  // namespace

void Toasts::show(const std::string& text) {
  // Without a sink the text is dropped silently, whereas the browser, share sheet and screen
  // capture log an error.
  if (auto s = toastSlot().get()) s->show(text);
}
void Toasts::setSink(std::shared_ptr<ToastSink> sink) {
  toastSlot().set(std::move(sink));
}
std::shared_ptr<ToastSink> Toasts::sink() {
  return toastSlot().get();
}

// False means either that no backend is installed or that the backend itself returned false.
bool Browser::openURL(const std::string& url) {
  auto b = browserSlot().get();
  if (!b) {
    Log::error("No browser to open " + url);
    return false;
  }
  return b->open(url);
}
void Browser::setBackend(std::shared_ptr<BrowserBackend> backend) {
  browserSlot().set(std::move(backend));
}
std::shared_ptr<BrowserBackend> Browser::backend() {
  return browserSlot().get();
}

void ShareSheet::share(const ShareRequest& request) {
  auto b = shareSlot().get();
  if (!b) {
    Log::error("No share sheet for \"" + request.subject + "\"");
    return;
  }
  b->share(request);
}
void ShareSheet::setBackend(std::shared_ptr<ShareSheetBackend> backend) {
  shareSlot().set(std::move(backend));
}
std::shared_ptr<ShareSheetBackend> ShareSheet::backend() {
  return shareSlot().get();
}

void ScreenCapture::captureScreenshot(const std::string& fileName) {
  // Built before the backend check so that the error line can name the full path.
  std::string path = persistentDataPath() + "/" + fileName;
  auto b = captureSlot().get();
  if (!b) {
    Log::error("No screen capture for " + path);
    return;
  }
  b->capture(path);
}
std::string ScreenCapture::persistentDataPath() {
  std::lock_guard lock(g_folderMutex);
  return g_folder;
}
void ScreenCapture::setPersistentDataPath(const std::string& folder) {
  std::lock_guard lock(g_folderMutex);
  // An empty folder becomes ".", and trailing slashes are cut so that joining with "/" adds just
  // one: "/data/pobo//" becomes "/data/pobo". The size check keeps a lone "/" from being cut to
  // nothing.
  g_folder = folder.empty() ? "." : folder;
  while (g_folder.size() > 1 && g_folder.back() == '/') g_folder.pop_back();
}
void ScreenCapture::setBackend(std::shared_ptr<ScreenCaptureBackend> backend) {
  captureSlot().set(std::move(backend));
}
std::shared_ptr<ScreenCaptureBackend> ScreenCapture::backend() {
  return captureSlot().get();
}

// Null until a service is set, so callers have to check the result.
std::shared_ptr<AdService> Ads::service() {
  return adSlot().get();
}
void Ads::setService(std::shared_ptr<AdService> service) {
  adSlot().set(std::move(service));
}

void AppQuit::quit() {
  // Set before the backend runs, so requested() is already true inside its quit(), and the request
  // is recorded even with no backend.
  g_quitRequested.store(true);
  if (auto b = quitSlot().get()) b->quit();
}
bool AppQuit::requested() {
  return g_quitRequested.load();
}
// Clears only the request; the installed backend stays.
void AppQuit::reset() {
  g_quitRequested.store(false);
}
void AppQuit::setBackend(std::shared_ptr<AppQuitBackend> backend) {
  quitSlot().set(std::move(backend));
}

}  // namespace pobo
