// The scene loader on any text: it either builds the scene or throws SceneError, nothing else.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/AccountRegistry.h"
#include "app/EconomyRegistry.h"
#include "app/GameRegistry.h"
#include "headless/HeadlessWorld.h"
#include "platform/scene/SceneLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = [] {
    pobo::registerGameComponents();
    pobo::registerAccountComponents();
    pobo::registerEconomyComponents();
    return true;
  }();
  (void)registered;
  // Includes resolve in an empty folder: the input is the whole scene.
  static const std::string empty = [] {
    auto dir = std::filesystem::temp_directory_path() / "pobo_fuzz_scene";
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  pobo::HeadlessWorld world;
  try {
    pobo::SceneLoader::loadText(world.scene(), text, "fuzz.json", empty);
  } catch (const pobo::SceneError&) {
  }
  return 0;
}
