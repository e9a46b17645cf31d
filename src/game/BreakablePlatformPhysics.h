#pragma once
// Gives way one second after the player first touches it.
#include "platform/physics/Physics2D.h"
#include "platform/scene/Component.h"

namespace pobo {

class PictureAnimation;

class BreakablePlatformPhysics : public Behaviour<BreakablePlatformPhysics> {
 public:
  float lastUpdate = 0;
  PictureAnimation* icon = nullptr;
  bool breaking = false;

  void awake() override;
  void update() override;
  void onCollisionEnter2D(const Collision2D& col) override;
};

}  // namespace pobo
