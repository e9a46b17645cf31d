/*
 * Gives desktop tests their folders and simple measurements on pictures. A picture goes through
 * loadPng() first, because pixelAt(), and distinctColors() on top of it, read pixels as 32-bit
 * ARGB.
 */
#include "desktop_support.h"

#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <set>

#include <SDL_image.h>
#include <gtest/gtest.h>

// X11, Mesa and fontconfig keep allocations until exit; they are not ours.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: sanitizer hook
  return "leak:libX11\nleak:libxcb\nleak:libGLX\nleak:libGL\nleak:libEGL\nleak:dri\nleak:"
         "libgallium\nleak:libLLVM\nleak:libfontconfig\nleak:libdbus\nleak:libSDL2-2.0\nleak:"
         "libpulse\nleak:libasound\nleak:libglapi\nleak:libxkbcommon\n";
}

namespace pobo::test {

std::string sourceDir() {
  const char* s = std::getenv("POBO_SOURCE_DIR");
  return s ? s : ".";
}

std::string tempDir() {
  // There is no current test outside a running one, hence the fallback name.
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "desktop";
  for (auto& c : name)
    if (c == '/') c = '_';
  // The process id keeps test runs of other checkouts (which share /tmp) out of this folder.
  auto dir = std::filesystem::temp_directory_path() /
             ("pobo_desktop_" + name + "_" + std::to_string(::getpid()));
  // A second call in the same test gets the same path and deletes what the first one left there.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

SurfacePtr loadPng(const std::string& path) {
  SurfacePtr raw(IMG_Load(path.c_str()));
  if (!raw) return nullptr;
  return SurfacePtr(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

Color pixelAt(SDL_Surface* s, int x, int y) {
  // Rows are pitch bytes apart, which can be more than four times the width.
  auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
  uint32_t p = reinterpret_cast<uint32_t*>(row)[x];
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
          static_cast<uint8_t>(p >> 24)};
}

// Alpha is not compared.
bool near(Color a, Color b, int t) {
  return std::abs(a.r - b.r) <= t && std::abs(a.g - b.g) <= t && std::abs(a.b - b.b) <= t;
}

int distinctColors(SDL_Surface* s) {
  std::set<uint32_t> seen;
  for (int y = 0; y < s->h; y += 4)
    for (int x = 0; x < s->w; x += 4) {
      Color c = pixelAt(s, x, y);
      // Keeps the top 5 bits of each channel, so reds of 200 and 207 both become 25 and count as
      // one colour.
      seen.insert((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    }
  return static_cast<int>(seen.size());
}

}  // namespace pobo::test
