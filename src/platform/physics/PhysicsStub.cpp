// Temporary: replaced by the Box2D implementation.
#include "platform/physics/Physics2D.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/ComponentConfig.h"

namespace pobo {
// Empty because nothing is simulated here, yet it must be a complete type before the constructor
// and destructor that manage impl_.
struct PhysicsWorld::Impl {};
PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;
void PhysicsWorld::setGravity(Vec2) {}
Vec2 PhysicsWorld::gravity() const { return {}; }
void PhysicsWorld::setLayerCollision(int, int, bool) {}
// No layer settings are stored, so every pair reports that it collides.
bool PhysicsWorld::layersCollide(int, int) const { return true; }
// Time does not advance anything: transforms stay where code put them and no contacts are
// delivered.
void PhysicsWorld::step(float) {}
size_t PhysicsWorld::bodyCount() const { return 0; }
Rigidbody2D::Rigidbody2D(const Rigidbody2D& o) : Behaviour<Rigidbody2D>(o) {}
Rigidbody2D::~Rigidbody2D() = default;
void Rigidbody2D::setBodyType(BodyType t) { type_ = t; }
// With no body behind the component, this is simply the last value given to setVelocity.
Vec2 Rigidbody2D::velocity() const { return velocity_; }
void Rigidbody2D::setVelocity(Vec2 v) { velocity_ = v; }
void Rigidbody2D::setGravityScale(float g) { gravityScale_ = g; }
float Rigidbody2D::mass() const { return mass_; }
void Rigidbody2D::setMass(float m) { mass_ = m; }
void Rigidbody2D::addForce(Vec2) {}
void Rigidbody2D::setFixedRotation(bool on) { fixedRotation_ = on; }
void Rigidbody2D::setSimulated(bool on) { simulated_ = on; }
// The lifecycle hooks create no bodies or fixtures, so body() and fixture() stay null.
void Rigidbody2D::awake() {}
void Rigidbody2D::onEnable() {}
void Rigidbody2D::onDisable() {}
void Rigidbody2D::onDestroy() {}
// Configuration is ignored, so components keep their defaults and an unknown body type raises no
// error.
void Rigidbody2D::configure(const ComponentConfig&) {}
Collider2D::Collider2D(const Collider2D& o) : Component(o) {}
Collider2D::~Collider2D() = default;
void Collider2D::awake() {}
void Collider2D::onEnable() {}
void Collider2D::onDisable() {}
void Collider2D::onDestroy() {}
void Collider2D::configure(const ComponentConfig&) {}
void BoxCollider2D::configure(const ComponentConfig&) {}
void CircleCollider2D::configure(const ComponentConfig&) {}
}  // namespace pobo
