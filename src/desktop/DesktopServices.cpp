/*
 * Implements small desktop services on SDL, with toasts as the largest part. Toasts and capture
 * paths are queued under a mutex and taken out later: draw ages, places and paints the toasts, and
 * takePending hands over the paths. Sharing ends in a toast that reports the result. Failures of
 * the browser and of PNG writing are logged and returned as false.
 */
#include "desktop/DesktopServices.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <SDL_image.h>

#include "desktop/Renderer.h"
#include "platform/log/Log.h"

namespace pobo {

void ToastOverlay::show(const std::string& text) {
  Log::info("Toast: " + text);
  std::lock_guard lock(mutex_);
  // A fifth toast pushes out the oldest, even one that has not been drawn yet.
  items_.push_back({text, 0});
  while (items_.size() > kMaxShown) items_.pop_front();
}

std::vector<std::string> ToastOverlay::shown() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& i : items_) out.push_back(i.text);
  return out;
}

bool ToastOverlay::empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

// Tries bottoms in small steps, first upwards while the whole stack fits on the screen, then
// downwards to 0. With screenH 960 the step is 4: from 115.2, a 60 high stack over a control
// spanning 100 to 150 first fits at 151.2.
float ToastOverlay::placeStack(float w, float h, float screenW, float screenH,
                               float preferredBottom, const std::vector<Box>& controls) {
  const float left = (screenW - w) / 2, right = (screenW + w) / 2;
  auto clear = [&](float bottom) {
    for (const Box& c : controls) {
      float cl = c.centre.x - c.size.x / 2, cr = c.centre.x + c.size.x / 2;
      float cb = c.centre.y - c.size.y / 2, ct = c.centre.y + c.size.y / 2;
      // Strict comparisons: a stack that just touches a control's edge does not overlap it.
      if (cl < right && left < cr && cb < bottom + h && bottom < ct) return false;
    }
    return true;
  };
  const float step = std::max(2.0f, screenH / 240);
  for (float y = preferredBottom; y + h <= screenH; y += step)
    if (clear(y)) return y;
  for (float y = preferredBottom - step; y >= 0; y -= step)
    if (clear(y)) return y;
  return preferredBottom;
}

void ToastOverlay::draw(Renderer& r, uint32_t now, const std::vector<Box>& controls) {
  std::vector<std::pair<std::string, float>> visible;  // text, opacity; oldest first
  {
    // Texts and opacities are copied out under the lock, so measuring and painting run without it
    // and show need not wait for them.
    std::lock_guard lock(mutex_);
    for (auto& i : items_)
      if (i.at == 0) i.at = now == 0 ? 1 : now;
    while (!items_.empty() && now - items_.front().at >= kShowMs) items_.pop_front();
    for (auto& i : items_) {
      uint32_t age = now - i.at;
      // Fades out over the last 300 ms: at age 2350 the opacity is 150 / 300 = 0.5.
      float fade = age > kShowMs - 300 ? static_cast<float>(kShowMs - age) / 300.0f : 1.0f;
      // Fades in from 0.2 and is full after 96 ms; the smaller of the two fades counts.
      fade = std::min(fade, std::min(1.0f, static_cast<float>(age) / 120.0f + 0.2f));
      visible.emplace_back(i.text, std::clamp(fade, 0.0f, 1.0f));
    }
  }
  if (visible.empty()) return;
  // Sizes below are in design pixels on a 720 wide screen: at width 540 the unit is 0.75 and the
  // text size 21.
  float unit = static_cast<float>(r.width()) / 720.0f;  // design pixels
  int px = std::max(10, static_cast<int>(std::lround(28 * unit)));
  float maxW = r.width() * 0.82f;
  std::vector<Box> boxes;  // stacked from y = 0, oldest at the bottom
  float stackW = 0, stackH = 0;
  for (auto& [text, alpha] : visible) {
    // The text wraps at the widest box less its side padding, 24 design pixels on each side.
    Vec2 size = r.textSize(text, px, false, static_cast<int>(maxW - 48 * unit));
    Box box;
    box.size = {size.x + 48 * unit, size.y + 28 * unit};
    box.centre = {r.width() / 2.0f, stackH + box.size.y / 2};
    stackW = std::max(stackW, box.size.x);
    stackH += box.size.y + 12 * unit;
    boxes.push_back(box);
  }
  // Takes off the gap added after the last box, so that placeStack gets the height of the boxes
  // and the gaps between them. There is at least one box here.
  stackH -= 12 * unit;
  float bottom = placeStack(stackW, stackH, static_cast<float>(r.width()),
                            static_cast<float>(r.height()), r.height() * 0.12f, controls);
  for (size_t i = 0; i < boxes.size(); ++i) {
    Box box = boxes[i];
    // The boxes were stacked from y = 0; this lifts each to the place found for the whole stack.
    box.centre.y += bottom;
    float alpha = visible[i].second;
    auto a = static_cast<uint8_t>(std::lround(alpha * 255));
    r.fillBox(box, box.size.y / 2 > 40 * unit ? 40 * unit : box.size.y / 2,
              {34, 34, 46, static_cast<uint8_t>(std::lround(alpha * 225))}, 2 * unit,
              {255, 255, 255, static_cast<uint8_t>(std::lround(alpha * 60))});
    Box textBox = box;
    textBox.size.x = box.size.x - 48 * unit;
    r.drawText(textBox, visible[i].first, px, false, {255, 255, 255, a}, TextAlign::Center, true);
  }
}

bool SdlBrowser::open(const std::string& url) {
  Log::info("Opening " + url);
  // Success means that SDL could pass the address on, not that a page has loaded.
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::error("Cannot open " + url + ": " + SDL_GetError());
    return false;
  }
  return true;
}

void ClipboardShareSheet::share(const ShareRequest& request) {
  // The subject stands in when there is no text. The toast quotes the subject in either case.
  std::string text = request.text.empty() ? request.subject : request.text;
  bool copied = SDL_SetClipboardText(text.c_str()) == 0;
  Log::info("Share: " + request.title + (request.imagePath.empty() ? "" : " " + request.imagePath));
  std::string msg;
  if (copied)
    msg = "Copied to the clipboard: \"" + request.subject + "\"";
  else
    msg = "Could not copy the text to the clipboard";
  if (!request.imagePath.empty()) msg += "\nPicture saved at " + request.imagePath;
  Toasts::show(msg);
}

void FrameCapture::capture(const std::string& path) {
  std::lock_guard lock(mutex_);
  pending_.push_back(path);
}

std::vector<std::string> FrameCapture::takePending() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The swap empties the queue in the same locked step, so each queued path is handed out once,
  // and one added meanwhile waits for the next call.
  out.swap(pending_);
  return out;
}

// Reads the current render target, so the caller must set it first, as DesktopWindow::saveFrame
// does.
bool savePng(SDL_Renderer* renderer, int width, int height, const std::string& path) {
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent to create. An error here is not reported by itself; it shows
  // when the PNG cannot be written.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!s) {
    Log::error(std::string("Screen capture failed: ") + SDL_GetError());
    return false;
  }
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0) {
    Log::error(std::string("Screen capture failed: ") + SDL_GetError());
    return false;
  }
  // The screen is opaque; read-back alpha can be anything.
  auto* px = static_cast<uint32_t*>(s->pixels);
  // The pitch is in bytes and may exceed the row's width, so rows are stepped by pitch / 4 pixels.
  // Alpha is the top byte in ARGB8888, and the OR sets it to 255 and leaves the colours alone.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px[y * (s->pitch / 4) + x] |= 0xFF000000u;
  if (IMG_SavePNG(s.get(), path.c_str()) != 0) {
    Log::error("Cannot write " + path + ": " + IMG_GetError());
    return false;
  }
  Log::info("Screenshot saved to " + path);
  return true;
}

}  // namespace pobo
