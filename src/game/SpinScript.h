#pragma once
// The fortune wheel in the shop: a spin costs a free spin or a rewarded video, at most 15 a
// day. The backend decides each spin (what it costs, how long the wheel speeds up, its push,
// where it stops) and credits the prize in the same step; the wheel then turns in the fixed
// step from the backend's draw to where it said, and the award panel shows the prize.
// Main thread only.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/Component.h"

namespace pobo {

class SpinScript : public Behaviour<SpinScript> {
 public:
  // A prize of the wheel.
  struct Prize {
    enum class Kind { Cash, Gems } kind = Kind::Gems;
    int32_t amount = 0;
    bool operator==(const Prize&) const = default;
  };
  // What the wheel pays when it stops at local z angle z (0 to 360): twelve 30-degree
  // stretches, each bound belonging to the lower one.
  static Prize prizeAt(float z);

  // ---- class-wide ----
  static inline int32_t spins = 0;     // free spins; one more on each new day
  static inline int32_t maxSpins = 0;  // spins left today (preferences "max_spins")

  // ---- instance ----
  GameObject* wheel = nullptr;
  GameObject* videoIcon = nullptr;
  float angle = 0;  // turning speed, degrees per second
  float angleMax = 1000;
  double lastUpdate = 0;  // fixed-step time of the last step taken
  int32_t counter = 0;
  int32_t time = 0;
  bool turn = false;
  bool slow = false;
  bool ended = false;
  bool pushed = false;
  // The backend's draw of the spin that turns: the push of each window and its extra speed,
  // and where the wheel stops.
  bool pushes[2] = {false, false};
  float extras[2] = {0, 0};
  float stopZ = 0;
  bool awaiting = false;  // asked the backend; the wheel turns when it answers

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  void fixedUpdate() override;

  // The spin control.
  void spinWheel();
  // Asks the backend for a spin (a free spin taken, or a rewarded video watched); the wheel
  // turns when it answers.
  void proceedSpin();
  // Turns the wheel by the backend's answer ("wheel": startZ, steps, push, extra, z, cash,
  // amount).
  void turnFrom(const nlohmann::json& wheelDraw);
  // The wheel's local z angle, 0 to 360.
  float wheelAngle() const;

  static void resetClassState();

 private:
  void endSpin();
  void resetIcon();
  // The once-per-spin push when the wheel stands in [lo, hi].
  void pushInWindow(float z, float lo, float hi, int window);
  bool byVideo_ = false;  // the next spin is paid by the video that is showing
  bool hasStop_ = false;  // the turning spin stops where the backend said
};

}  // namespace pobo
