#pragma once
// Test backends of the small platform services: each remembers what the game asked for.
// installRecordingServices() puts a fresh set in place (and removes it when the returned
// object goes); the toast record is thread-safe, the others are main-thread only.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/AppQuit.h"
#include "platform/services/Browser.h"
#include "platform/services/PaymentBridge.h"
#include "platform/services/ScreenCapture.h"
#include "platform/services/ShareSheet.h"
#include "platform/services/Toasts.h"

namespace pobo {

class RecordingToasts : public ToastSink {
 public:
  void show(const std::string& text) override;
  std::vector<std::string> texts() const;
  bool contains(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

class RecordingBrowser : public BrowserBackend {
 public:
  bool open(const std::string& url) override {
    opened.push_back(url);
    return result;
  }
  std::vector<std::string> opened;
  bool result = true;  // what open() answers
};

class RecordingShareSheet : public ShareSheetBackend {
 public:
  void share(const ShareRequest& request) override { shared.push_back(request); }
  std::vector<ShareRequest> shared;
};

// Writes nothing: records the paths it was asked to capture into.
class RecordingScreenCapture : public ScreenCaptureBackend {
 public:
  void capture(const std::string& path) override { captured.push_back(path); }
  std::vector<std::string> captured;
};

class RecordingQuit : public AppQuitBackend {
 public:
  void quit() override { ++count; }
  int count = 0;
};

class RecordingPaymentBridge : public PaymentBridgeClass {
 public:
  void toast() override { calls.push_back("toast"); }
  void initPaystack(const std::string& bearerToken) override {
    calls.push_back("initPaystack");
    tokens.push_back(bearerToken);
  }
  void initWalletAfrica(const std::string& bearerToken) override {
    calls.push_back("initWalletAfrica");
    tokens.push_back(bearerToken);
  }
  std::vector<std::string> calls, tokens;
};

struct RecordingServices {
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>();
  std::shared_ptr<RecordingShareSheet> share = std::make_shared<RecordingShareSheet>();
  std::shared_ptr<RecordingScreenCapture> capture = std::make_shared<RecordingScreenCapture>();
  std::shared_ptr<RecordingQuit> quit = std::make_shared<RecordingQuit>();
  std::shared_ptr<RecordingPaymentBridge> payments = std::make_shared<RecordingPaymentBridge>();
};

// Installs a fresh recording set; the guard uninstalls it (and clears AppQuit::requested).
class RecordingServicesGuard {
 public:
  explicit RecordingServicesGuard(const std::string& dataFolder = ".");
  ~RecordingServicesGuard();
  RecordingServicesGuard(const RecordingServicesGuard&) = delete;
  RecordingServicesGuard& operator=(const RecordingServicesGuard&) = delete;
  RecordingServices& operator*() { return services_; }
  RecordingServices* operator->() { return &services_; }

 private:
  RecordingServices services_;
};

}  // namespace pobo
