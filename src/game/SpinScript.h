#pragma once
// The fortune wheel in the shop: a spin costs a free spin or a rewarded video, at most 15 a
// day. The wheel turns in the fixed step, speeding up for a random number of steps, then
// slowing to a stop; the angle it stops at picks the prize, paid through the award step.
// Main thread only.
#include <cstdint>
#include <string>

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

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  void fixedUpdate() override;

  // The spin control.
  void spinWheel();
  // Starts the turning (a free spin taken, or a rewarded video watched).
  void proceedSpin();
  // The wheel's local z angle, 0 to 360.
  float wheelAngle() const;

  static void resetClassState();

 private:
  void endSpin();
  void resetIcon();
  // The once-per-spin push when the wheel stands in [lo, hi].
  void pushInWindow(float z, float lo, float hi, int d);
};

}  // namespace pobo
