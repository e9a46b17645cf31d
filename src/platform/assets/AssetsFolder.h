#pragma once
// Where the game's data (scene, images, layouts) is read from, for pobo and pobo-cloud alike:
//   1. $POBO_ASSETS, when set;
//   2. <folder of the running executable>/../share/pobo, when it holds the scene (an installed
//      or unpacked package, wherever it lies);
//   3. the source tree's assets/, when this build was made with that fallback (build folders);
//   4. "assets" beside the working directory.
// Thread-safe; reads the file system on every call.
#include <string>

namespace pobo {

std::string assetsFolder();

// The folder of the running executable ("" when the system does not say).
std::string executableFolder();

}  // namespace pobo
