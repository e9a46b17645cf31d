#pragma once
// The fortune wheel's turn as a pure function of what was drawn for it, so that the server
// decides a spin and the game's wheel turns to the same place: it speeds up by 2 degrees per
// second for `steps` fixed steps of 0.02 s from 350, then slows by 2 until it stops; once,
// below 100 degrees per second, a wheel standing in 29..59 or 149..179 degrees is pushed by
// the drawn extra speed when that window's draw says so.
#include <cstdint>

namespace pobo::cloud::backend {

struct WheelDraw {
  float startZ = 0;               // where the wheel stood
  int steps = 100;                // 100 to 179
  bool push[2] = {false, false};  // per window: 29..59, 149..179
  float extra[2] = {0, 0};        // 53 to 73 each
};

// The stop angle (0 to 360) of a turn.
float wheelStop(const WheelDraw& draw, float angleMax = 1000, float stepSeconds = 0.02f);

// Draws a turn from 64 random bits; the push chance grows with the balance (cash tokens):
// 1/2 below 1000, 2/3 below 2000, 3/4 below 4000, else 7/8.
WheelDraw drawWheel(uint64_t seed, float startZ, double balance);

struct WheelPrize {
  bool cash = false;
  int amount = 0;
};
// The prize of a stop angle; a bound belongs to the lower stretch (30 pays 100 cash tokens).
WheelPrize wheelPrize(float z);

}  // namespace pobo::cloud::backend
