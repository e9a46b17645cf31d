#pragma once
// Rigid bodies and colliders as scene components. A collider on an object without a
// Rigidbody2D makes a static body (walls). Sizes are in the object's local units and follow
// its world scale (a stage object that rescales itself in start gets a matching shape).
#include <string>

#include "platform/scene/Component.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/GameObject.h"

namespace pobo {

// One first contact, as the component on one side sees it.
struct Collision2D {
  ObjRef other;               // the other object
  std::string otherTag;       // its tag at the time of contact
  int otherColliderId = 0;    // instance id of the other object's collider component
  Vec2 relativeVelocity;      // pixels per second
};

enum class BodyType { Dynamic, Kinematic, Static };

class Rigidbody2D : public Behaviour<Rigidbody2D> {
 public:
  Rigidbody2D() = default;
  Rigidbody2D(const Rigidbody2D& other);
  ~Rigidbody2D() override;

  BodyType bodyType() const { return type_; }
  void setBodyType(BodyType t);
  Vec2 velocity() const;  // pixels per second
  void setVelocity(Vec2 v);
  float gravityScale() const { return gravityScale_; }
  void setGravityScale(float g);
  float mass() const;
  void setMass(float kg);
  void addForce(Vec2 force);  // continuous force for this step, in kg * pixels / s^2
  bool fixedRotation() const { return fixedRotation_; }
  void setFixedRotation(bool on);
  bool simulated() const { return simulated_; }
  void setSimulated(bool on);

  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
  void configure(const ComponentConfig& cfg) override;

  void* body() const { return body_; }  // b2Body*, for the physics implementation only

 private:
  friend struct PhysicsWorld::Impl;
  BodyType type_ = BodyType::Dynamic;
  Vec2 velocity_{};
  float gravityScale_ = 1;
  float mass_ = 1;
  bool fixedRotation_ = true;
  bool simulated_ = true;
  void* body_ = nullptr;
};

class Collider2D : public Component {
 public:
  Collider2D() = default;
  Collider2D(const Collider2D& other);
  ~Collider2D() override;

  float bounciness = 0;
  float friction = 0.4f;
  bool isTrigger = false;
  Vec2 offset{};

  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
  void configure(const ComponentConfig& cfg) override;

  void* fixture() const { return fixture_; }  // b2Fixture*, for the physics implementation only

 private:
  friend struct PhysicsWorld::Impl;
  void* fixture_ = nullptr;
  void* ownBody_ = nullptr;  // static body when the object has no Rigidbody2D
  Vec2 builtScale_{};
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{};  // zero: the transform's size
  std::unique_ptr<Component> clone() const override {
    return std::make_unique<BoxCollider2D>(*this);
  }
  void configure(const ComponentConfig& cfg) override;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0;  // zero: half the transform's width
  std::unique_ptr<Component> clone() const override {
    return std::make_unique<CircleCollider2D>(*this);
  }
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
