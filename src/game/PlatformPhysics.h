#pragma once
// A rising stage object (platform, breakable platform, spike). When it passes a sixth of the
// screen it asks for the next object; above the top it goes.
#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class Rigidbody2D;

class PlatformPhysics : public Behaviour<PlatformPhysics> {
 public:
  Rigidbody2D* rb = nullptr;
  bool used = false;
  bool isSpike = false;

  static inline float speed = 0;         // rising speed, px/s, shared with blades
  static inline ObjRef respawnPlatform;  // the last safe platform that passed H/6
  static inline ObjRef lastPlatform;     // the newest object with this component

  void configure(const ComponentConfig& cfg) override;
  void awake() override;
  void start() override;
  void update() override;

  static void resetClassState();
};

}  // namespace pobo
