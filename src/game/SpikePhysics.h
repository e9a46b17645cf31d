#pragma once
// Sideways force of the spikes; a new spike sets it for all of them.
#include "platform/physics/Physics2D.h"
#include "platform/scene/Component.h"

namespace pobo {

class Rigidbody2D;

class SpikePhysics : public Behaviour<SpikePhysics> {
 public:
  Rigidbody2D* rb = nullptr;
  static inline float speed = 0;

  void awake() override;
  void start() override;
  void update() override;
  void onCollisionEnter2D(const Collision2D& col) override;
};

}  // namespace pobo
