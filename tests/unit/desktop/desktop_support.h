#pragma once
// Helpers of the desktop tests: source paths and reading back PNG pictures.
#include <cstdint>
#include <string>

#include "desktop/SdlHandles.h"
#include "platform/scene/Vec.h"

namespace pobo::test {

std::string sourceDir();  // the repository (POBO_SOURCE_DIR)
std::string tempDir();    // a fresh folder for this test

// A decoded picture as ARGB8888.
SurfacePtr loadPng(const std::string& path);
// Pixel at (x, y), y counted from the top.
Color pixelAt(SDL_Surface* s, int x, int y);
bool near(Color a, Color b, int tolerance);
// How many different colours the picture has (on a coarse grid).
int distinctColors(SDL_Surface* s);

}  // namespace pobo::test
