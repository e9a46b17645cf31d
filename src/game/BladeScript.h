#pragma once
// A blade rising along the left or right edge.
#include "platform/scene/Component.h"

namespace pobo {

class Rigidbody2D;

class BladeScript : public Behaviour<BladeScript> {
 public:
  Rigidbody2D* rb = nullptr;

  void awake() override;
  void start() override;
  void update() override;
};

}  // namespace pobo
