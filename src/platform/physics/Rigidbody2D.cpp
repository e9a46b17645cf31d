/*
 * Ties each Rigidbody2D component to a Box2D body. awake creates the body disabled, refreshEnabled
 * switches it on and off, and destroyBody releases it when the component goes. Setters store the
 * value in the component and, if there is a body, pass it on, so they also work before awake.
 * body_ and world_ are set and cleared together, which is why code that has found a body uses
 * world_ without checking. Operations that make Box2D recompute the mass are followed by
 * applyMass.
 */
#include "platform/physics/Physics2D.h"
#include "platform/physics/PhysicsImpl.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"

namespace pobo {

namespace {

b2BodyType toBox2D(BodyType t) {
  switch (t) {
    case BodyType::Kinematic:
      return b2_kinematicBody;
    case BodyType::Static:
      return b2_staticBody;
    case BodyType::Dynamic:
      break;
  }
  return b2_dynamicBody;
}

b2Body* bodyOf(const Rigidbody2D& rb) {
  return static_cast<b2Body*>(rb.body());
}

}  // namespace

// ---- world side ----

void PhysicsWorld::Impl::createBody(Rigidbody2D& rb) {
  Transform& t = rb.transform();
  Vec3 p = t.position();
  b2BodyDef def;
  def.type = toBox2D(rb.type_);
  def.position = toMeters({p.x, p.y});
  def.angle = toRadians(t.rotationZ());
  // A velocity set or copied before the body existed takes effect here.
  def.linearVelocity = toMeters(rb.velocity_);
  def.gravityScale = rb.gravityScale_;
  def.fixedRotation = rb.fixedRotation_;
  def.enabled = false;  // onEnable switches it on when the object is active
  def.userData.pointer = reinterpret_cast<uintptr_t>(&rb);
  rb.body_ = world.CreateBody(&def);
  // Remembering the starting pose keeps the first teleportIfMoved from seeing a move that never
  // happened.
  rb.syncedPos_ = {p.x, p.y};
  rb.syncedRot_ = t.rotationZ();
  bodies.push_back(&rb);
  applyMass(rb);
}

void PhysicsWorld::Impl::destroyBody(Rigidbody2D& rb) {
  if (rb.body_) {
    // Box2D frees the fixtures with the body; the colliders holding them start over.
    for (Collider2D* c : colliders)
      if (c->attachedTo_ == &rb) {
        // A stale pointer here would make dropShape destroy a fixture that is already freed. With
        // null, the next syncCollider builds a new one on whatever body then holds the collider.
        c->fixture_ = nullptr;
        c->attachedTo_ = nullptr;
      }
    world.DestroyBody(static_cast<b2Body*>(rb.body_));
    rb.body_ = nullptr;
  }
  std::erase(bodies, &rb);
  rb.world_ = nullptr;
}

// Box2D derives mass from density and area; the game asks for a mass in kg whatever the size,
// so keep the shape's distribution and scale it to that mass.
void PhysicsWorld::Impl::applyMass(Rigidbody2D& rb) {
  b2Body* body = bodyOf(rb);
  if (!body || body->GetType() != b2_dynamicBody) return;
  // Starting again from the density-based mass keeps repeated calls from scaling an already scaled
  // inertia.
  body->ResetMassData();
  b2MassData md;
  body->GetMassData(&md);
  // A mass of zero or less is simulated as 1 kg, while mass() still returns the stored number.
  const float target = rb.mass_ > 0 ? rb.mass_ : 1.0f;
  // Without a shape there is no distribution to scale, so the mass sits at the body's origin with
  // no rotational inertia.
  if (!body->GetFixtureList() || md.mass <= 0) {
    md.center = b2Vec2_zero;
    md.I = 0;
  } else {
    // A centred 200 by 100 pixel box is 2 by 1 metres, so 2 kg at density 1 with inertia about
    // 0.833. For a target of 1 kg the inertia is halved to about 0.417.
    md.I *= target / md.mass;
  }
  md.mass = target;
  body->SetMassData(&md);
}

void PhysicsWorld::Impl::teleportIfMoved(Rigidbody2D& rb) {
  b2Body* body = bodyOf(rb);
  if (!body) return;
  Transform& t = rb.transform();
  Vec3 p = t.position();
  float rot = t.rotationZ();
  // The comparison is exact on purpose: synced values are stored as the transform returned them,
  // so any difference means the transform was changed since. Moving the body leaves its velocity
  // as it was.
  if (p.x == rb.syncedPos_.x && p.y == rb.syncedPos_.y && rot == rb.syncedRot_) return;
  body->SetTransform(toMeters({p.x, p.y}), toRadians(rot));
  rb.syncedPos_ = {p.x, p.y};
  rb.syncedRot_ = rot;
}

void PhysicsWorld::Impl::refreshEnabled(Rigidbody2D& rb) {
  b2Body* body = bodyOf(rb);
  if (!body) return;
  bool on = rb.simulated_ && rb.isActiveAndEnabled();
  if (on == body->IsEnabled()) return;
  // A disabled body does not follow its transform, so it is placed before it is enabled; otherwise
  // it would make contacts at its old position.
  if (on) teleportIfMoved(rb);
  body->SetEnabled(on);
}

// ---- component ----

Rigidbody2D::Rigidbody2D(const Rigidbody2D& o)
    : Behaviour<Rigidbody2D>(o),
      type_(o.type_),
      velocity_(o.velocity()),
      gravityScale_(o.gravityScale_),
      mass_(o.mass_),
      fixedRotation_(o.fixedRotation_),
      simulated_(o.simulated_) {}

Rigidbody2D::~Rigidbody2D() {
  // world_ is already null if onDestroy ran or the world went first, so the body is released only
  // once.
  if (world_) world_->impl().destroyBody(*this);
}

void Rigidbody2D::setBodyType(BodyType t) {
  type_ = t;
  if (b2Body* b = bodyOf(*this)) {
    b->SetType(toBox2D(t));
    // Changing the type resets Box2D's mass data, so the requested mass is applied again.
    world_->impl().applyMass(*this);
  }
}

Vec2 Rigidbody2D::velocity() const {
  // The simulation changes the body's velocity but not velocity_, so the body is asked first.
  // Copying a component uses this too, and the copy starts with the current speed.
  if (b2Body* b = bodyOf(*this)) return toPixels(b->GetLinearVelocity());
  return velocity_;
}

void Rigidbody2D::setVelocity(Vec2 v) {
  velocity_ = v;
  if (b2Body* b = bodyOf(*this)) b->SetLinearVelocity(toMeters(v));
}

void Rigidbody2D::setGravityScale(float g) {
  gravityScale_ = g;
  if (b2Body* b = bodyOf(*this)) b->SetGravityScale(g);
}

float Rigidbody2D::mass() const {
  return mass_;
}

void Rigidbody2D::setMass(float kg) {
  mass_ = kg;
  if (world_) world_->impl().applyMass(*this);
}

void Rigidbody2D::addForce(Vec2 force) {
  // Box2D clears forces after every step, which is the lifetime asked for.
  if (b2Body* b = bodyOf(*this)) b->ApplyForceToCenter(toMeters(force), true);
}

void Rigidbody2D::setFixedRotation(bool on) {
  fixedRotation_ = on;
  if (b2Body* b = bodyOf(*this)) {
    b->SetFixedRotation(on);  // resets the mass data
    world_->impl().applyMass(*this);
  }
}

void Rigidbody2D::setSimulated(bool on) {
  simulated_ = on;
  if (world_) world_->impl().refreshEnabled(*this);
}

void Rigidbody2D::awake() {
  // A component that already has a world keeps its body, so a second call does not create another.
  if (world_) return;
  world_ = PhysicsWorld::Impl::find(*this);
  if (world_) world_->impl().createBody(*this);
}

void Rigidbody2D::onEnable() {
  if (!world_) return;
  world_->impl().refreshEnabled(*this);
  // Colliders made before this body sit on static bodies of their own: bring them over.
  world_->impl().syncCollidersUnder(gameObject());
}

void Rigidbody2D::onDisable() {
  // The body is only switched off, not destroyed, so mass and velocity survive until it is enabled
  // again.
  if (b2Body* b = bodyOf(*this)) b->SetEnabled(false);
}

void Rigidbody2D::onDestroy() {
  if (world_) world_->impl().destroyBody(*this);
}

// Only fields are set, so this has to run before awake for createBody to use them. An unknown type
// throws before any field has changed.
void Rigidbody2D::configure(const ComponentConfig& cfg) {
  if (cfg.has("type")) {
    std::string t = cfg.text("type");
    if (t == "dynamic")
      type_ = BodyType::Dynamic;
    else if (t == "kinematic")
      type_ = BodyType::Kinematic;
    else if (t == "static")
      type_ = BodyType::Static;
    else
      throw SceneError("Rigidbody2D 'type' must be dynamic, kinematic or static, not '" + t + "'");
  }
  gravityScale_ = cfg.number("gravityScale", gravityScale_);
  mass_ = cfg.number("mass", mass_);
  fixedRotation_ = cfg.flag("fixedRotation", fixedRotation_);
}

}  // namespace pobo
