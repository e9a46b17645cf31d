#pragma once
// The game's one random source. Seedable so that a game can be replayed exactly.
// Main thread only.
#include <cstdint>
#include <random>

namespace pobo {

class Random {
 public:
  static void seed(uint64_t seed);
  // Uniform integer with both ends included: range(0, 4) gives 0, 1, 2, 3 or 4.
  static int range(int lo, int hi);
  // Uniform float in [lo, hi].
  static float rangeFloat(float lo, float hi);
  // Number of draws since the last seed (a cheap digest input for replays).
  static uint64_t draws();

 private:
  static std::mt19937_64& engine();
  static inline uint64_t draws_ = 0;
};

}  // namespace pobo
