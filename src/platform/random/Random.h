#pragma once
// The game's random sources, seedable so that a game can be replayed exactly. Play draws from
// the main stream (reseeded when a game begins); menus, reminders and the wheel draw from a
// stream of their own, so that a list arriving mid-game never shifts what the stage deals.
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

  // The same draws from the stream outside play.
  static int menuRange(int lo, int hi);
  static float menuRangeFloat(float lo, float hi);
  static void seedMenu(uint64_t seed);

 private:
  static std::mt19937_64& engine();
  static std::mt19937_64& menuEngine();
  static inline uint64_t draws_ = 0;
};

}  // namespace pobo
