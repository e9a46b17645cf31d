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
  items_.push_back({text, 0});
  while (items_.size() > kMaxShown) items_.pop_front();
}

std::vector<std::string> ToastOverlay::shown() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& i : items_) out.push_back(i.text);
  return out;
}

void ToastOverlay::draw(Renderer& r, uint32_t now) {
  std::vector<std::pair<std::string, float>> visible;  // text, opacity; oldest first
  {
    std::lock_guard lock(mutex_);
    for (auto& i : items_)
      if (i.at == 0) i.at = now == 0 ? 1 : now;
    while (!items_.empty() && now - items_.front().at >= kShowMs) items_.pop_front();
    for (auto& i : items_) {
      uint32_t age = now - i.at;
      float fade = age > kShowMs - 300 ? static_cast<float>(kShowMs - age) / 300.0f : 1.0f;
      fade = std::min(fade, std::min(1.0f, static_cast<float>(age) / 120.0f + 0.2f));
      visible.emplace_back(i.text, std::clamp(fade, 0.0f, 1.0f));
    }
  }
  if (visible.empty()) return;
  float unit = static_cast<float>(r.width()) / 720.0f;  // design pixels
  int px = std::max(10, static_cast<int>(std::lround(28 * unit)));
  float maxW = r.width() * 0.82f;
  float y = r.height() * 0.12f;  // bottom of the lowest toast
  // Oldest at the bottom, newest stacked above it.
  for (auto& [text, alpha] : visible) {
    Vec2 size = r.textSize(text, px, false, static_cast<int>(maxW - 48 * unit));
    Box box;
    box.size = {size.x + 48 * unit, size.y + 28 * unit};
    box.centre = {r.width() / 2.0f, y + box.size.y / 2};
    auto a = static_cast<uint8_t>(std::lround(alpha * 255));
    r.fillBox(box, box.size.y / 2 > 40 * unit ? 40 * unit : box.size.y / 2,
              {34, 34, 46, static_cast<uint8_t>(std::lround(alpha * 225))}, 2 * unit,
              {255, 255, 255, static_cast<uint8_t>(std::lround(alpha * 60))});
    Box textBox = box;
    textBox.size.x = box.size.x - 48 * unit;
    r.drawText(textBox, text, px, false, {255, 255, 255, a}, TextAlign::Center, true);
    y += box.size.y + 12 * unit;
  }
}

bool SdlBrowser::open(const std::string& url) {
  Log::info("Opening " + url);
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::error("Cannot open " + url + ": " + SDL_GetError());
    return false;
  }
  return true;
}

void ClipboardShareSheet::share(const ShareRequest& request) {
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

void DesktopPaymentBridge::toast() {
  Log::info("Payment bridge: toast");
  Toasts::show(kNotice);
}

void DesktopPaymentBridge::initPaystack(const std::string& bearerToken) {
  Log::info(std::string("Payment bridge: initPaystack (bearer token ") +
            (bearerToken.empty() ? "unset" : "set") + ")");
  Toasts::show(kNotice);
}

void DesktopPaymentBridge::initWalletAfrica(const std::string& bearerToken) {
  Log::info(std::string("Payment bridge: initWalletAfrica (bearer token ") +
            (bearerToken.empty() ? "unset" : "set") + ")");
  Toasts::show(kNotice);
}

void FrameCapture::capture(const std::string& path) {
  std::lock_guard lock(mutex_);
  pending_.push_back(path);
}

std::vector<std::string> FrameCapture::takePending() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.swap(pending_);
  return out;
}

bool savePng(SDL_Renderer* renderer, int width, int height, const std::string& path) {
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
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
