#pragma once
// The system browser and mail client: openURL takes a web address ("https://...") or a mail
// link ("mailto:..."). Main thread. Returns false when nothing could be opened (no backend,
// or the system refused); the caller decides whether the player is told.
#include <memory>
#include <string>

namespace pobo {

class BrowserBackend {
 public:
  virtual ~BrowserBackend() = default;
  virtual bool open(const std::string& url) = 0;
};

class Browser {
 public:
  static bool openURL(const std::string& url);
  static void setBackend(std::shared_ptr<BrowserBackend> backend);
  static std::shared_ptr<BrowserBackend> backend();
};

}  // namespace pobo
