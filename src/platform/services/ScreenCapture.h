#pragma once
// Screen capture to a PNG file in the application's persistent data folder. Main thread.
// captureScreenshot queues the capture: the front-end writes the picture of the next frame it
// presents (the game waits a moment before it uses the file). A file that cannot be written
// is an error line in the log, never a crash. Headless backends record the request.
#include <memory>
#include <string>

namespace pobo {

class ScreenCaptureBackend {
 public:
  virtual ~ScreenCaptureBackend() = default;
  // path is absolute (persistent data folder + "/" + file name).
  virtual void capture(const std::string& path) = 0;
};

class ScreenCapture {
 public:
  // Captures the screen at its own size into persistentDataPath() + "/" + fileName.
  static void captureScreenshot(const std::string& fileName);
  // The application's persistent data folder, without a trailing slash. Set by the app
  // (the desktop uses $XDG_DATA_HOME/pobo); "." until then.
  static std::string persistentDataPath();
  static void setPersistentDataPath(const std::string& folder);
  static void setBackend(std::shared_ptr<ScreenCaptureBackend> backend);
  static std::shared_ptr<ScreenCaptureBackend> backend();
};

}  // namespace pobo
