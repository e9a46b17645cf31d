#pragma once
// The game's window: a portrait window whose drawable area is the engine's screen. Every frame
// is drawn into an off-screen target of exactly that size, then shown in the window (scaled
// and letterboxed if the window manager gave it another size), so screen captures always hold
// the whole frame. Main thread only.
#include <stdexcept>
#include <string>

#include "desktop/SdlHandles.h"

namespace pobo {

// No display to open a window on; the message says how to run the game anyway.
class NoDisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WindowOptions {
  int width = 540;
  int height = 960;
  bool vsync = true;
  bool hidden = false;  // for screenshots: nothing flashes on the desktop
  std::string title = "Pobo";
};

class DesktopWindow {
 public:
  // Throws NoDisplayError without a display, std::runtime_error when SDL refuses otherwise.
  explicit DesktopWindow(const WindowOptions& options);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  SDL_Window* window() const { return window_.get(); }
  SDL_Renderer* renderer() const { return renderer_.get(); }
  // The engine's screen width for a window of w x h: w, or on shapes wider than 9:16 the
  // width of the 9:16 area of the window's height (the rest shows as bars).
  static int gameWidthFor(int w, int h);
  // The engine's screen: the drawable size asked for, narrowed to 9:16 at most.
  int width() const { return width_; }
  int height() const { return height_; }

  // Makes the off-screen frame the drawing target.
  void beginFrame();
  // Shows the frame in the window.
  void present();
  // Where the frame appears in the window's drawable area, and drawable pixels per window
  // point (2 on a HiDPI screen): input maps pointer positions back with these.
  SDL_Rect viewport() const;
  float pixelRatio() const;
  // Writes the last drawn frame to a PNG file.
  bool saveFrame(const std::string& path);
  std::string rendererName() const;

 private:
  WindowPtr window_;
  RendererPtr renderer_;
  TexturePtr frame_;
  int width_, height_;
  bool videoStarted_ = false;
};

}  // namespace pobo
