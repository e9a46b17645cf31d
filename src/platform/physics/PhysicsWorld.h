#pragma once
// 2D physics behind the engine (Box2D 2.4). Game code works in screen pixels; the world scales
// to metres internally (pixelsPerMeter) so Box2D stays in its good numeric range.
// Each fixed step: bodies whose transform was moved by code are teleported there, the world
// steps, transforms take the bodies' new positions, and first contacts collected during the
// step are delivered afterwards (onCollisionEnter2D on the components of both objects), so a
// component may destroy objects from its contact handler. Gravity starts at (0, -980) px/s^2.
// Layers are GameObject::layer of each collider's object. Main thread only.
#include <memory>
#include <vector>

#include "platform/scene/Vec.h"

namespace pobo {

class Rigidbody2D;
class Collider2D;

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  static constexpr float pixelsPerMeter = 100.0f;
  static constexpr int layerCount = 32;

  void setGravity(Vec2 pixelsPerSecondSquared);
  Vec2 gravity() const;
  // Whether objects on layers a and b touch (both ways). Every pair touches by default.
  void setLayerCollision(int a, int b, bool collide);
  bool layersCollide(int a, int b) const;

  void step(float dt);
  // Drops the forces added since the last step (a paused game adds them every frame).
  void clearForces();
  size_t bodyCount() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pobo
