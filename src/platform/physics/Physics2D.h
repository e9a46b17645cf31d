#pragma once
// Rigid bodies and colliders as scene components. A collider joins the body of the nearest
// Rigidbody2D on its object or an ancestor (placed where its object sits relative to that
// body); with none it makes its own static body (walls), which follows its object when code
// moves it. Sizes are in the object's local units and follow its world scale (a stage object
// that rescales itself in start gets a matching shape before the next step).
// Contacts: onCollisionEnter2D reaches every component of the collider's object (and of its
// body's object when that is an ancestor), once per first touch of a pair of colliders,
// triggers included; objects inactive at delivery time are skipped.
#include <string>

#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

// One first contact, as the component on one side sees it.
struct Collision2D {
  ObjRef other;             // the other collider's object
  std::string otherTag;     // its tag at the time of contact
  int otherColliderId = 0;  // instance id of the other object's collider component
  Vec2 relativeVelocity;    // other body's velocity minus this one's, before impact, px/s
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
  PhysicsWorld* world_ = nullptr;  // cleared by the world when it goes first
  Vec2 syncedPos_{};               // transform as last written or read, to spot code moves
  float syncedRot_ = 0;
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
  // What the current fixture was made from, to rebuild only when it no longer matches.
  struct Built {
    Vec2 extent{};  // half size (box) or radius in both, world pixels
    Vec2 center{};  // on the body, pixels
    float angle = 0;
    float friction = 0, bounciness = 0;
    bool trigger = false;
    int layer = 0;
    Vec2 bodyPos{};  // own body's pose as last placed
    float bodyRot = 0;
  };
  void* fixture_ = nullptr;
  void* ownBody_ = nullptr;            // static body when no Rigidbody2D holds this collider
  Rigidbody2D* attachedTo_ = nullptr;  // whose body holds the fixture (null: own body)
  PhysicsWorld* world_ = nullptr;      // cleared by the world when it goes first
  bool live_ = false;                  // enabled on an active object
  Built built_{};
  virtual bool isCircle() const = 0;
  virtual float radiusOrZero() const { return 0; }
  virtual Vec2 sizeOrZero() const { return {}; }
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{};  // zero: the transform's size
  std::unique_ptr<Component> clone() const override {
    return std::make_unique<BoxCollider2D>(*this);
  }
  void configure(const ComponentConfig& cfg) override;

 private:
  bool isCircle() const override { return false; }
  Vec2 sizeOrZero() const override { return size; }
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0;  // zero: half the transform's width
  std::unique_ptr<Component> clone() const override {
    return std::make_unique<CircleCollider2D>(*this);
  }
  void configure(const ComponentConfig& cfg) override;

 private:
  bool isCircle() const override { return true; }
  float radiusOrZero() const override { return radius; }
};

}  // namespace pobo
