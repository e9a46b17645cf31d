#pragma once
// The native share sheet: subject, text, sheet title and an optional picture file. Main
// thread; returns at once (the player finishes sharing outside the game). On the desktop the
// text goes to the clipboard and a toast says what was copied and where the picture is.
#include <memory>
#include <string>

namespace pobo {

struct ShareRequest {
  std::string subject;
  std::string text;
  std::string title;      // the sheet's heading ("Invite friends...")
  std::string imagePath;  // empty: text only
};

class ShareSheetBackend {
 public:
  virtual ~ShareSheetBackend() = default;
  virtual void share(const ShareRequest& request) = 0;
};

class ShareSheet {
 public:
  // Without a backend the request is logged and dropped.
  static void share(const ShareRequest& request);
  static void setBackend(std::shared_ptr<ShareSheetBackend> backend);
  static std::shared_ptr<ShareSheetBackend> backend();
};

}  // namespace pobo
