#pragma once
// A pickup: its tag says which ("Cash", "Gem", anything else an extra life).
#include "platform/physics/Physics2D.h"
#include "platform/scene/Component.h"

namespace pobo {

class Rigidbody2D;

class HealthCode : public Behaviour<HealthCode> {
 public:
  Rigidbody2D* rb = nullptr;

  void awake() override;
  void start() override;
  void update() override;
  void onCollisionEnter2D(const Collision2D& col) override;
};

}  // namespace pobo
