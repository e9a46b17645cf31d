/*
 * Keeps the Box2D fixture of each live collider matched to its component's fields, transform and
 * nearest Rigidbody2D. Components register in awake; from then on, enabling a collider or a
 * Rigidbody2D, and the world's preparation for a step, all lead to syncCollider. It works out the
 * wanted shape, compares it with what built_ recorded, and rebuilds or patches the fixture. The
 * fixture sits either on the holder's body or on a static body the collider owns. dropShape takes
 * it away again, and removeCollider also unregisters the collider.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physics/Physics2D.h"
#include "platform/physics/PhysicsImpl.h"
#include "platform/scene/ComponentConfig.h"

namespace pobo {

namespace {

// Below this half size (Box2D's linear slop) a shape is degenerate: no fixture until it grows.
constexpr float kMinHalfExtent = 0.5f;  // pixels
constexpr float kTolerance = 1e-3f;     // pixels or degrees

// The wanted shape is recomputed at each sync, so rounding noise must not count as a change and
// force a rebuild.
bool near(float a, float b) {
  return std::fabs(a - b) <= kTolerance;
}
bool near(Vec2 a, Vec2 b) {
  return near(a.x, b.x) && near(a.y, b.y);
}

// The early return keeps an unrotated vector exact. Turning (10, 0) by 90 degrees gives about (0,
// 10).
Vec2 rotate(Vec2 v, float degrees) {
  if (degrees == 0) return v;
  float r = toRadians(degrees);
  float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The shape a collider asks for, placed on the body that should hold it.
struct Wanted {
  Rigidbody2D* holder = nullptr;  // null: the collider's own static body
  bool valid = false;
  Vec2 extent{};
  Vec2 center{};
  float angle = 0;
};

// The nearest Rigidbody2D on the object or its ancestors, if its body exists in this world.
Rigidbody2D* holderOf(const Collider2D& c) {
  // The search ends at the first Rigidbody2D even when its body does not exist. A body further up
  // is not used then, and the collider falls back to a static body of its own.
  for (GameObject* o = &c.gameObject(); o; o = o->parent())
    if (auto* rb = o->getComponent<Rigidbody2D>()) return rb->body() ? rb : nullptr;
  return nullptr;
}

// Pose of obj in the frame of its ancestor top, from local values only, so it does not drift
// with rounding while top moves.
void poseIn(GameObject& obj, GameObject& top, Vec2& pos, float& rot) {
  // top must be obj itself or an ancestor of it; when they are the same the chain is empty and the
  // pose is zero. The chain is collected upwards and applied from top down. At scale 1, a child at
  // (10, 0) turned 90 degrees with its own child at (5, 0) gives position (10, 5) and rotation 90.
  std::vector<GameObject*> chain;
  for (GameObject* n = &obj; n && n != &top; n = n->parent()) chain.push_back(n);
  pos = {};
  rot = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    GameObject* n = *it;
    Vec3 ps = n->parent()->transform().lossyScale();
    Vec3 lp = n->transform().localPosition();
    pos = pos + rotate({lp.x * ps.x, lp.y * ps.y}, rot);
    rot += n->transform().localRotationZ();
  }
}

}  // namespace

// ---- world side ----

void PhysicsWorld::Impl::addCollider(Collider2D& c) {
  colliders.push_back(&c);
}

void PhysicsWorld::Impl::removeCollider(Collider2D& c) {
  // Shape and own body go before the collider leaves the list. Clearing world_ then keeps the
  // destructor from removing it a second time after onDestroy.
  dropShape(c, true);
  std::erase(colliders, &c);
  c.world_ = nullptr;
}

void PhysicsWorld::Impl::dropShape(Collider2D& c, bool dropOwnBody) {
  if (auto* f = static_cast<b2Fixture*>(c.fixture_)) {
    f->GetBody()->DestroyFixture(f);
    c.fixture_ = nullptr;
    if (Rigidbody2D* rb = c.attachedTo_) {
      c.attachedTo_ = nullptr;
      // Box2D recomputes the body's mass from density when a fixture is destroyed, so the
      // requested mass has to be set again.
      applyMass(*rb);
    }
  }
  if (dropOwnBody && c.ownBody_) {
    world.DestroyBody(static_cast<b2Body*>(c.ownBody_));
    c.ownBody_ = nullptr;
  }
}

void PhysicsWorld::Impl::syncColliders() {
  for (Collider2D* c : colliders) syncCollider(*c);
}

void PhysicsWorld::Impl::syncCollidersUnder(GameObject& root) {
  // Only registered colliders are synced. The walk also enters inactive children, where a collider
  // that is not live merely has its shape dropped.
  for (auto& comp : root.components())
    if (auto* c = dynamic_cast<Collider2D*>(comp.get()); c && c->world_) syncCollider(*c);
  for (auto& child : root.children()) syncCollidersUnder(*child);
}

void PhysicsWorld::Impl::syncCollider(Collider2D& c) {
  if (!c.live_) {
    dropShape(c, true);
    return;
  }
  Transform& t = c.transform();
  Wanted w;
  w.holder = holderOf(c);
  Vec3 s3 = t.lossyScale();
  const float sx = std::fabs(s3.x), sy = std::fabs(s3.y);
  if (c.isCircle()) {
    float r = c.radiusOrZero() > 0 ? c.radiusOrZero() : t.size().x / 2;
    // A circle cannot stretch, so the larger axis scale wins: radius 10 under scale (2, -3)
    // becomes 30.
    r = std::fabs(r) * std::max(sx, sy);
    w.extent = {r, r};
  } else {
    Vec2 size = c.sizeOrZero();
    // The transform's size is used only when both sides are zero. With a single zero side the
    // extent stays zero and the shape is invalid.
    if (size.x == 0 && size.y == 0) size = t.size();
    w.extent = {std::fabs(size.x) * sx / 2, std::fabs(size.y) * sy / 2};
  }
  w.valid = w.extent.x >= kMinHalfExtent && w.extent.y >= kMinHalfExtent;
  // The offset keeps the sign of the scale, unlike the extents, so it flips with a mirrored
  // object.
  Vec2 offset{c.offset.x * s3.x, c.offset.y * s3.y};
  if (w.holder) {
    Vec2 pos;
    poseIn(c.gameObject(), w.holder->gameObject(), pos, w.angle);
    w.center = pos + rotate(offset, w.angle);
  } else {
    // The collider's own body already carries the object's position and rotation, so only the
    // offset remains and the angle stays 0.
    w.center = offset;
  }

  auto* f = static_cast<b2Fixture*>(c.fixture_);
  Collider2D::Built& b = c.built_;
  const bool sameShape = f && c.attachedTo_ == w.holder && w.valid && near(b.extent, w.extent) &&
                         near(b.center, w.center) && near(b.angle, w.angle);
  if (!sameShape) {
    // The own static body is kept when only its shape changes, and dropped when the collider moves
    // to a holder or the shape is too small.
    dropShape(c, w.holder != nullptr || !w.valid);
    if (!w.valid) return;
    b2Body* body;
    if (w.holder) {
      body = static_cast<b2Body*>(w.holder->body());
    } else {
      if (!c.ownBody_) {
        Vec3 p = t.position();
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position = toMeters({p.x, p.y});
        def.angle = toRadians(t.rotationZ());
        c.ownBody_ = world.CreateBody(&def);
        // Recording the pose used here keeps the move check at the end from placing the new body
        // again.
        b.bodyPos = {p.x, p.y};
        b.bodyRot = t.rotationZ();
      }
      body = static_cast<b2Body*>(c.ownBody_);
    }
    b2PolygonShape box;
    b2CircleShape circle;
    b2FixtureDef def;
    if (c.isCircle()) {
      circle.m_radius = w.extent.x / pixelsPerMeter;
      circle.m_p = toMeters(w.center);
      def.shape = &circle;
    } else {
      box.SetAsBox(w.extent.x / pixelsPerMeter, w.extent.y / pixelsPerMeter, toMeters(w.center),
                   toRadians(w.angle));
      def.shape = &box;
    }
    def.density = 1;  // the body's mass is set in kg afterwards
    def.friction = c.friction;
    def.restitution = c.bounciness;
    def.isSensor = c.isTrigger;
    // The contact callbacks find their way from a fixture back to its collider through this
    // pointer.
    def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    f = body->CreateFixture(&def);
    c.fixture_ = f;
    c.attachedTo_ = w.holder;
    b.extent = w.extent;
    b.center = w.center;
    b.angle = w.angle;
    b.friction = c.friction;
    b.bounciness = c.bounciness;
    b.trigger = c.isTrigger;
    b.layer = c.gameObject().layer;
    // Creating a fixture with density also makes Box2D recompute the mass, so the holder's mass is
    // set again.
    if (w.holder) applyMass(*w.holder);
  }

  // From here on f is not null: either the old fixture matched or a new one was just made. The
  // remaining differences can be changed in place, without a rebuild that would start its contacts
  // afresh.
  if (b.friction != c.friction || b.bounciness != c.bounciness) {
    f->SetFriction(c.friction);
    f->SetRestitution(c.bounciness);
    // Contacts keep the mix they were made with.
    for (b2ContactEdge* e = f->GetBody()->GetContactList(); e; e = e->next)
      if (e->contact->GetFixtureA() == f || e->contact->GetFixtureB() == f) {
        e->contact->ResetFriction();
        e->contact->ResetRestitution();
      }
    b.friction = c.friction;
    b.bounciness = c.bounciness;
  }
  if (b.trigger != c.isTrigger) {
    f->SetSensor(c.isTrigger);
    b.trigger = c.isTrigger;
  }
  // Box2D keeps earlier filter decisions, so a new layer takes effect only once the fixture is
  // refiltered.
  if (b.layer != c.gameObject().layer) {
    f->Refilter();
    b.layer = c.gameObject().layer;
  }
  if (!w.holder) {
    // Walls moved by code: their own static bodies follow.
    Vec3 p = t.position();
    float rot = t.rotationZ();
    if (p.x != b.bodyPos.x || p.y != b.bodyPos.y || rot != b.bodyRot) {
      static_cast<b2Body*>(c.ownBody_)->SetTransform(toMeters({p.x, p.y}), toRadians(rot));
      b.bodyPos = {p.x, p.y};
      b.bodyRot = rot;
    }
  }
}

// ---- components ----

Collider2D::Collider2D(const Collider2D& o)
    : Component(o),
      bounciness(o.bounciness),
      friction(o.friction),
      isTrigger(o.isTrigger),
      offset(o.offset) {}

Collider2D::~Collider2D() {
  if (world_) world_->impl().removeCollider(*this);
}

void Collider2D::awake() {
  if (world_) return;
  world_ = PhysicsWorld::Impl::find(*this);
  if (world_) world_->impl().addCollider(*this);
}

void Collider2D::onEnable() {
  live_ = true;
  if (world_) world_->impl().syncCollider(*this);
}

void Collider2D::onDisable() {
  // The collider stays registered, so onEnable can build its shape again.
  live_ = false;
  if (world_) world_->impl().dropShape(*this, true);
}

void Collider2D::onDestroy() {
  live_ = false;
  if (world_) world_->impl().removeCollider(*this);
}

void Collider2D::configure(const ComponentConfig& cfg) {
  // Only fields change here. The next syncCollider compares them with built_ and brings the
  // fixture up to date.
  bounciness = cfg.number("bounciness", bounciness);
  friction = cfg.number("friction", friction);
  isTrigger = cfg.flag("isTrigger", isTrigger);
  offset = cfg.vec2("offset", offset);
}

void BoxCollider2D::configure(const ComponentConfig& cfg) {
  Collider2D::configure(cfg);
  size = cfg.vec2("size", size);
}

void CircleCollider2D::configure(const ComponentConfig& cfg) {
  Collider2D::configure(cfg);
  radius = cfg.number("radius", radius);
}

}  // namespace pobo
