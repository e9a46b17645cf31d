/*
 * Finds the data folder by trying places in order and returning the first that fits, with the
 * relative "assets" as an unchecked last resort.
 */
#include "platform/assets/AssetsFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pobo {

std::string executableFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return "";
  return self.parent_path().string();
}

std::string assetsFolder() {
  if (const char* env = std::getenv("POBO_ASSETS"); env && *env) return env;
  std::error_code ec;
  if (std::string bin = executableFolder(); !bin.empty()) {
    // For an executable in /opt/pobo/bin this gives /opt/pobo/share/pobo; a lookup error in ec
    // counts as not found.
    auto installed = std::filesystem::path(bin).parent_path() / "share" / "pobo";
    if (std::filesystem::exists(installed / "scene" / "scene.json", ec))
      return installed.lexically_normal().string();
  }
#ifdef POBO_SOURCE_ASSETS
  if (std::filesystem::exists(POBO_SOURCE_ASSETS, ec)) return POBO_SOURCE_ASSETS;
#endif
  return "assets";
}

}  // namespace pobo
