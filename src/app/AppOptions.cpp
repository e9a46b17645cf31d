/*
 * Makes the seed for a launch that was given none, and logs the seed in use in the form the
 * command line accepts.
 */
#include "app/AppOptions.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/log/Log.h"

namespace pobo {

uint64_t clockSeed() {
  uint64_t x = std::random_device{}();
  x = (x << 32) ^
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // splitmix64's finaliser: neighbouring clock readings give unrelated seeds.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  // Keeping the low 32 bits limits the seed to 4294967295, ten digits at most.
  return x & 0xffffffffull;
}

void logSeed(const AppOptions& options) {
  const std::string n = std::to_string(options.seed);
  Log::info("Seed " + n + " (replay with --seed " + n + ")");
}

}  // namespace pobo
