#pragma once
// Engine time of the running engine. Main thread only.
#include <cstdint>

namespace pobo {

class Time {
 public:
  static constexpr float fixedDeltaTime = 0.02f;
  static constexpr int maxFixedStepsPerFrame = 5;
  // Start time of the current frame, in seconds since the engine started.
  static float time();
  static double timeAsDouble();
  // Seconds since the current game began (Engine::playTime): what game rules count by.
  static float playTime();
  // In a fixed step: that step's time (steps are fixedDeltaTime apart whatever the frames do).
  static double fixedTime();
  // Length of the current frame in seconds.
  static float deltaTime();
  // Number of the current frame (from 1); between frames, the last one's.
  static uint64_t frameCount();
  // The running engine is paused (Engine::setPaused).
  static bool paused();
  static void setPaused(bool paused);
};

class Screen {
 public:
  static int width();
  static int height();
};

}  // namespace pobo
