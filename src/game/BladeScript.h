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

  // How far a saw reaches into the screen from its edge, as a share of the width: the reach
  // of the 720x1280 design, kept on every screen shape.
  static constexpr float reachShare = 94.6f / 720.0f;
  // The share of the width a blade reaches into the screen, and from which edge.
  static float reach(const GameObject& blade, bool& rightSide);

 private:
  void placeSaw(int side);
};

}  // namespace pobo
