#pragma once
// Inside of PhysicsWorld, shared by the physics sources only. Box2D works in metres; every
// value crossing this boundary is scaled by pixelsPerMeter. Box2D is never touched from its
// own callbacks: they only read and queue.
#include <cstdint>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "platform/physics/Physics2D.h"
#include "platform/physics/PhysicsWorld.h"

namespace pobo {

struct PhysicsWorld::Impl : b2ContactListener, b2ContactFilter {
  Impl();
  ~Impl() override;

  // One side of a queued first contact, read while Box2D reported it.
  struct Side {
    ObjRef obj;      // the collider's object
    ObjRef bodyObj;  // the Rigidbody2D's object holding the fixture, if any
    std::string tag;
    int colliderId = 0;
    Vec2 velocity{};
  };
  struct Contact {
    const Collider2D* a;  // identity only, for de-duplication within a step
    const Collider2D* b;
    Side sa, sb;
  };

  b2World world{b2Vec2(0, -9.8f)};
  uint32_t masks[layerCount];
  bool refilterAll = false;
  // Registration order, so that rebuilds and writes happen in the same order every run.
  std::vector<Rigidbody2D*> bodies;
  std::vector<Collider2D*> colliders;
  std::vector<Contact> contacts;

  static PhysicsWorld* find(const Component& c);

  // Rigidbody2D
  void createBody(Rigidbody2D& rb);
  void destroyBody(Rigidbody2D& rb);
  void applyMass(Rigidbody2D& rb);
  void teleportIfMoved(Rigidbody2D& rb);
  void refreshEnabled(Rigidbody2D& rb);

  // Collider2D
  void addCollider(Collider2D& c);
  void removeCollider(Collider2D& c);
  void syncCollider(Collider2D& c);
  void syncColliders();
  void syncCollidersUnder(GameObject& root);
  void dropShape(Collider2D& c, bool dropOwnBody);

  // One step: prepare, Box2D step, write back, deliver.
  void prepare();
  void writeBack();
  void deliver();

  // Box2D callbacks (inside Step: read and queue only).
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
  void BeginContact(b2Contact* contact) override;

 private:
  Side sideOf(const Collider2D& c, const b2Body& body) const;
};

inline b2Vec2 toMeters(Vec2 px) {
  return {px.x / PhysicsWorld::pixelsPerMeter, px.y / PhysicsWorld::pixelsPerMeter};
}
inline Vec2 toPixels(b2Vec2 m) {
  return {m.x * PhysicsWorld::pixelsPerMeter, m.y * PhysicsWorld::pixelsPerMeter};
}
inline float toRadians(float degrees) {
  return degrees * (b2_pi / 180.0f);
}
inline float toDegrees(float radians) {
  return radians * (180.0f / b2_pi);
}

}  // namespace pobo
