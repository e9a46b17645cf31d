#pragma once
// The small platform services on the desktop: toasts drawn over the game, the system browser,
// the share sheet as clipboard text plus a toast, screen capture to PNG, and quit.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/SceneGeometry.h"
#include "desktop/SdlHandles.h"
#include "platform/services/AppQuit.h"
#include "platform/services/Browser.h"
#include "platform/services/ScreenCapture.h"
#include "platform/services/ShareSheet.h"
#include "platform/services/Toasts.h"

namespace pobo {

class Renderer;

// Toasts from any thread; drawn by the main thread over the game for kShowMs each, newest on
// top, fading out at the end. Each also goes to the log as "Toast: <text>".
class ToastOverlay : public ToastSink {
 public:
  static constexpr uint32_t kShowMs = 2500;
  static constexpr size_t kMaxShown = 4;
  void show(const std::string& text) override;
  // Drops expired toasts and draws the rest (main thread), in a place that covers none of
  // the controls given (the shown buttons), near the bottom where there is room.
  void draw(Renderer& renderer, uint32_t nowMs, const std::vector<Box>& controls = {});
  bool empty() const;
  // The bottom of a stack of toasts w x h pixels, centred across a screen of screenH: the
  // lowest place from preferredBottom up (then down) that overlaps no control; preferredBottom
  // when there is none.
  static float placeStack(float w, float h, float screenW, float screenH, float preferredBottom,
                          const std::vector<Box>& controls);
  std::vector<std::string> shown() const;

 private:
  struct Item {
    std::string text;
    uint32_t at;  // 0 until first drawn: the clock starts when the player can see it
  };
  mutable std::mutex mutex_;
  std::deque<Item> items_;
};

class SdlBrowser : public BrowserBackend {
 public:
  bool open(const std::string& url) override;
};

// The share text goes to the clipboard; a toast says so and where the picture is.
class ClipboardShareSheet : public ShareSheetBackend {
 public:
  void share(const ShareRequest& request) override;
};

// Captures are queued and written after the next frame is drawn (see FrameCapture::write).
class FrameCapture : public ScreenCaptureBackend {
 public:
  void capture(const std::string& path) override;
  std::vector<std::string> takePending();

 private:
  std::mutex mutex_;
  std::vector<std::string> pending_;
};

// Writes what the renderer's current target holds to a PNG file. False (and an error line)
// when it cannot.
bool savePng(SDL_Renderer* renderer, int width, int height, const std::string& path);

class DesktopQuit : public AppQuitBackend {
 public:
  void quit() override { requested_.store(true); }
  bool requested() const { return requested_.load(); }

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace pobo
