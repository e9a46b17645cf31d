/*
 * Turns a seed into a wheel draw, a draw into a stop angle and an angle into a prize. The three
 * functions share no state, so equal inputs give equal results within one build.
 */
#include "cloud/backend/WheelSpin.h"

#include <cmath>
#include <random>

namespace pobo::cloud::backend {
namespace {

// fmod keeps the sign, so -30 becomes 330.
float wrap(float z) {
  z = std::fmod(z, 360.0f);
  return z < 0 ? z + 360.0f : z;
}

}  // namespace

float wheelStop(const WheelDraw& d, float angleMax, float stepSeconds) {
  float z = wrap(d.startZ), angle = 350;
  bool pushed = false, slow = false;
  // The counter counts steps from the spin's start; a turn ends when the speed reaches 0.
  for (int counter = 1; counter < 100000; ++counter) {
    z = wrap(z + angle * stepSeconds);
    // The windows are tested at one step, the first below 100; a wheel outside both then gets no
    // push.
    if (angle < 100 && !pushed) {
      if (z >= 29 && z <= 59 && d.push[0]) angle += d.extra[0];
      if (z >= 149 && z <= 179 && d.push[1]) angle += d.extra[1];
      pushed = true;
    }
    if (angle <= 0) return z;
    if (counter < d.steps) {
      if (slow)
        angle -= 2;
      else if (angle < angleMax)
        angle += 2;
    } else {
      slow = true;
      angle -= 2;
    }
  }
  return z;
}

WheelDraw drawWheel(uint64_t seed, float startZ, double balance) {
  std::mt19937_64 rng(seed);
  const int d = balance < 1000 ? 2 : balance < 2000 ? 3 : balance < 4000 ? 4 : 8;
  WheelDraw w;
  w.startZ = wrap(startZ);
  // The order of draws is part of the result: moving one changes what a seed gives. Each extra is
  // drawn even when its push is false.
  w.steps = std::uniform_int_distribution<int>(100, 179)(rng);
  for (int i = 0; i < 2; ++i) {
    // One value of d means no push: with d = 4, 0, 2 and 3 push and 1 does not.
    w.push[i] = std::uniform_int_distribution<int>(0, d - 1)(rng) != 1;
    w.extra[i] = std::uniform_real_distribution<float>(53, 73)(rng);
  }
  return w;
}

WheelPrize wheelPrize(float z) {
  static const WheelPrize table[12] = {{true, 100}, {false, 5},   {false, 75}, {false, 15},
                                       {true, 50},  {false, 100}, {false, 10}, {false, 20},
                                       {true, 50},  {false, 5},   {false, 50}, {false, 25}};
  // 45 passes 30 but not 60, so it takes table[1], 5 without cash. Angles above 330 take the last
  // entry.
  for (int k = 0; k < 11; ++k)
    if (z <= static_cast<float>(30 * (k + 1))) return table[k];
  return table[11];
}

}  // namespace pobo::cloud::backend
