#include "desktop/DesktopWindow.h"

#include <algorithm>
#include <cmath>

#include <dlfcn.h>

#include "desktop/DesktopServices.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

// SDL loads the X11 and GL libraries itself and unloads them when video stops; the leak
// checker then cannot tell their exit-time allocations from ours. Sanitizer builds keep them.
void keepDisplayLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  for (const char* lib :
       {"libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libXext.so.6", "libXcursor.so.1",
        "libXi.so.6", "libXrandr.so.2", "libXss.so.1", "libXfixes.so.3", "libXrender.so.1",
        "libxkbcommon.so.0", "libGL.so.1", "libGLX.so.0", "libGLdispatch.so.0", "libEGL.so.1",
        "libdbus-1.so.3", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
#endif
}

}  // namespace

int DesktopWindow::gameWidthFor(int w, int h) {
  // The design is a 9:16 portrait; a wider window shows it whole between two bars.
  if (static_cast<int64_t>(w) * 16 > static_cast<int64_t>(h) * 9)
    return std::max(1, static_cast<int>(std::lround(h * 9.0 / 16.0)));
  return w;
}

DesktopWindow::DesktopWindow(const WindowOptions& o)
    : width_(gameWidthFor(o.width, o.height)), height_(o.height) {
  keepDisplayLibrariesLoaded();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    throw NoDisplayError(std::string("pobo needs a display to open its window (") + SDL_GetError() +
                         "). Run it in a desktop session, or without a screen under Xvfb: "
                         "xvfb-run -a pobo; pobo --headless plays without a window.");
  }
  videoStarted_ = true;
  // With no display SDL falls back to a driver that shows nothing; only take it when asked.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  std::string d = driver ? driver : "";
  if ((d == "offscreen" || d == "dummy" || d == "evdev") && !(asked && d == asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoStarted_ = false;
    throw NoDisplayError(
        "pobo needs a display to open its window, and there is none (DISPLAY and "
        "WAYLAND_DISPLAY are unset). Run it in a desktop session, or without a screen under "
        "Xvfb: xvfb-run -a pobo; pobo --headless --autoplay plays without a window.");
  }
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE |
                 (o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  window_.reset(SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 o.width, o.height, flags));
  if (!window_) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoStarted_ = false;
    throw NoDisplayError("pobo cannot open its window (" + why +
                         "). Run it in a desktop session, or under Xvfb: xvfb-run -a pobo");
  }
  // SDL's software renderer draws into the window's surface; left to itself on X11 that
  // surface is a GL texture (Mesa's software GL without a GPU), which costs more than all the
  // drawing. A plain surface is what a machine without a GPU wants.
  const char* renderDriver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  auto plainSurface = [] {
    if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION))
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  };
  if (renderDriver && SDL_strcasecmp(renderDriver, "software") == 0) plainSurface();
  Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE |
                  (o.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, rflags));
  if (!renderer_) {
    plainSurface();
    renderer_.reset(
        SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE));
  }
  if (!renderer_) throw std::runtime_error(std::string("no SDL renderer: ") + SDL_GetError());
  // On a HiDPI screen the window is measured in points: shrink it so that its drawable
  // area is the size asked for.
  int dw = 0, dh = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &dw, &dh);
  if (dw > 0 && dw != o.width) {
    float ratio = static_cast<float>(dw) / static_cast<float>(o.width);
    if (ratio > 1.01f)
      SDL_SetWindowSize(window_.get(), static_cast<int>(std::lround(o.width / ratio)),
                        static_cast<int>(std::lround(o.height / ratio)));
  }
  frame_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_TARGET, width_, height_));
  if (!frame_) throw std::runtime_error(std::string("no frame texture: ") + SDL_GetError());
  SDL_SetTextureBlendMode(frame_.get(), SDL_BLENDMODE_NONE);
  Log::info("Window " + std::to_string(width_) + "x" + std::to_string(height_) + " on " +
            rendererName());
}

DesktopWindow::~DesktopWindow() {
  frame_.reset();
  renderer_.reset();
  window_.reset();
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

std::string DesktopWindow::rendererName() const {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_.get(), &info) != 0) return "?";
  return info.name;
}

void DesktopWindow::beginFrame() {
  SDL_SetRenderTarget(renderer_.get(), frame_.get());
}

SDL_Rect DesktopWindow::viewport() const {
  int dw = width_, dh = height_;
  SDL_GetRendererOutputSize(renderer_.get(), &dw, &dh);
  if (dw <= 0 || dh <= 0) return {0, 0, width_, height_};
  float s = std::min(static_cast<float>(dw) / width_, static_cast<float>(dh) / height_);
  int w = static_cast<int>(std::lround(width_ * s)), h = static_cast<int>(std::lround(height_ * s));
  return {(dw - w) / 2, (dh - h) / 2, w, h};
}

float DesktopWindow::pixelRatio() const {
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window_.get(), &ww, &wh);
  SDL_GetRendererOutputSize(renderer_.get(), &dw, &dh);
  return ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
}

void DesktopWindow::present() {
  SDL_Renderer* r = renderer_.get();
  SDL_SetRenderTarget(r, nullptr);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_Rect vp = viewport();
  SDL_RenderCopy(r, frame_.get(), nullptr, &vp);
  SDL_RenderPresent(r);
}

bool DesktopWindow::saveFrame(const std::string& path) {
  SDL_SetRenderTarget(renderer_.get(), frame_.get());
  return savePng(renderer_.get(), width_, height_, path);
}

}  // namespace pobo
