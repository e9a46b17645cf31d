#pragma once
// Command-line options of pobo (settings of the cloud are in Settings).
#include <cstdint>
#include <string>

namespace pobo {

struct AppOptions {
  int width = 540;
  int height = 960;
  bool headless = false;
  bool autoplay = false;
  uint64_t seed = 1;
  double seconds = 600;
  std::string screenshotFile;  // --screenshot FILE
  int frames = 0;              // --frames N (with --screenshot)
  std::string language;        // --language NAME
  std::string sceneFile;       // --scene FILE (default: assets/scene/scene.json)
  bool play = false;           // --play: straight into a single-player game (first touch given)
  std::string showAd;          // --show-ad KIND: interstitial or reward, once it has loaded
  bool help = false;
};

// Folder holding assets/ (the source tree, or next to the executable when installed).
std::string assetsFolder();

}  // namespace pobo
