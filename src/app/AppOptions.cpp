#include "app/AppOptions.h"

#include <cstdlib>
#include <filesystem>

namespace pobo {

std::string assetsFolder() {
  if (const char* env = std::getenv("POBO_ASSETS")) return env;
#ifdef POBO_SOURCE_ASSETS
  if (std::filesystem::exists(POBO_SOURCE_ASSETS)) return POBO_SOURCE_ASSETS;
#endif
  return "assets";
}

}  // namespace pobo
