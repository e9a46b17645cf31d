/*
 * Runs the Box2D world one fixed step at a time and turns its callbacks into component events. A
 * step first brings bodies and fixtures up to date with the scene, then simulates, writes the new
 * poses to the transforms, and finally delivers the contacts. During the simulation the callbacks
 * only read the layer masks and queue contacts, because bodies must not be created or destroyed
 * while Box2D is stepping. Layer rules live in one bit mask per layer, shared by the setters and
 * the collision filter.
 */
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <memory>

#include "platform/Engine.h"
#include "platform/physics/PhysicsImpl.h"
#include "platform/scene/Scene.h"

namespace pobo {

namespace {

Collider2D* colliderOf(b2Fixture* f) {
  return reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
}

// Guards both the masks index and the shift: layers 0 to 31 match the 32 bits of a mask.
bool validLayer(int layer) {
  return layer >= 0 && layer < PhysicsWorld::layerCount;
}

// Every component of obj, listed first so a handler adding components cannot upset the walk.
void sendEnter(GameObject& obj, const Collision2D& collision) {
  if (!obj.activeInHierarchy()) return;
  // A handler may destroy the object, so this reference keeps it alive until the loop ends.
  std::shared_ptr<GameObject> keep = obj.shared_from_this();
  std::vector<Component*> comps;
  comps.reserve(obj.components().size());
  for (auto& c : obj.components()) comps.push_back(c.get());
  for (Component* c : comps) c->onCollisionEnter2D(collision);
}

}  // namespace

PhysicsWorld::Impl::Impl() {
  std::fill(std::begin(masks), std::end(masks), ~uint32_t{0});
  world.SetContactListener(this);
  world.SetContactFilter(this);
  // Bodies teleported by code or carried by moving platforms must never doze off.
  world.SetAllowSleeping(false);
}

PhysicsWorld::Impl::~Impl() {
  // Components that outlive the world must not reach into it.
  for (Rigidbody2D* rb : bodies) {
    rb->body_ = nullptr;
    rb->world_ = nullptr;
  }
  for (Collider2D* c : colliders) {
    c->fixture_ = nullptr;
    c->ownBody_ = nullptr;
    c->attachedTo_ = nullptr;
    c->world_ = nullptr;
  }
  // The world member is destroyed after this body has run, so it must no longer point at this
  // object for its callbacks.
  world.SetContactListener(nullptr);
  world.SetContactFilter(nullptr);
}

// Prefers the engine of the component's scene and falls back to the current one. With neither it
// returns null, and the component stays without physics.
PhysicsWorld* PhysicsWorld::Impl::find(const Component& c) {
  Scene* scene = c.gameObject().scene();
  Engine* engine = scene && scene->engine() ? scene->engine() : Engine::current();
  return engine ? &engine->physics() : nullptr;
}

bool PhysicsWorld::Impl::ShouldCollide(b2Fixture* a, b2Fixture* b) {
  Collider2D* ca = colliderOf(a);
  Collider2D* cb = colliderOf(b);
  if (!ca || !cb) return true;
  int la = ca->gameObject().layer, lb = cb->gameObject().layer;
  if (!validLayer(la) || !validLayer(lb)) return true;
  // Bit lb of masks[la] decides: layers 2 and 5 collide when bit 5 of masks[2] is set. One look is
  // enough because setLayerCollision keeps both directions equal.
  return (masks[la] >> lb) & 1u;
}

// Tag and velocity are copied at the moment of contact, since both may have changed by the time it
// is delivered. The objects are held as ObjRef so that deliver can tell when one is gone.
PhysicsWorld::Impl::Side PhysicsWorld::Impl::sideOf(const Collider2D& c, const b2Body& body) const {
  Side s;
  s.obj = ObjRef(&c.gameObject());
  if (c.attachedTo_) s.bodyObj = ObjRef(&c.attachedTo_->gameObject());
  s.tag = c.gameObject().tag;
  s.colliderId = c.instanceId();
  s.velocity = toPixels(body.GetLinearVelocity());
  return s;
}

void PhysicsWorld::Impl::BeginContact(b2Contact* contact) {
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  const Collider2D* ca = colliderOf(fa);
  const Collider2D* cb = colliderOf(fb);
  if (!ca || !cb) return;
  // Box2D may report a pair in either order, so both are compared. A pair that touches twice
  // within one step is queued once.
  for (const Contact& q : contacts)
    if ((q.a == ca && q.b == cb) || (q.a == cb && q.b == ca)) return;
  contacts.push_back({ca, cb, sideOf(*ca, *fa->GetBody()), sideOf(*cb, *fb->GetBody())});
}

void PhysicsWorld::Impl::prepare() {
  // Disabled bodies are left out; refreshEnabled teleports them when they are switched on again.
  for (Rigidbody2D* rb : bodies)
    if (rb->body_ && static_cast<b2Body*>(rb->body_)->IsEnabled()) teleportIfMoved(*rb);
  syncColliders();
  // Refiltering comes after the collider sync, so it walks the fixtures that this step will really
  // use.
  if (refilterAll) {
    refilterAll = false;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext())
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) f->Refilter();
  }
}

void PhysicsWorld::Impl::writeBack() {
  for (Rigidbody2D* rb : bodies) {
    auto* body = static_cast<b2Body*>(rb->body_);
    if (!body || !body->IsEnabled() || body->GetType() == b2_staticBody) continue;
    Transform& t = rb->transform();
    Vec2 p = toPixels(body->GetPosition());
    t.setPosition({p.x, p.y, t.position().z});
    if (!rb->fixedRotation_) {
      GameObject* parent = t.parent();
      float parentRot = parent ? parent->transform().rotationZ() : 0.0f;
      // The body's angle is in world space. At 90 degrees under a parent turned by 30, the local
      // rotation becomes 60.
      t.setLocalRotationZ(toDegrees(body->GetAngle()) - parentRot);
    }
    // The pose is read back rather than taken from p, because parent transforms can round it.
    // teleportIfMoved compares exactly, and a tiny difference would look like a move made by code.
    Vec3 now = t.position();
    rb->syncedPos_ = {now.x, now.y};
    rb->syncedRot_ = t.rotationZ();
  }
}

void PhysicsWorld::Impl::deliver() {
  // Handlers may create, disable or destroy objects (and so bodies): work on a private list.
  std::vector<Contact> batch;
  batch.swap(contacts);
  for (const Contact& q : batch) {
    for (int side = 0; side < 2; ++side) {
      const Side& self = side == 0 ? q.sa : q.sb;
      const Side& other = side == 0 ? q.sb : q.sa;
      GameObject* obj = self.obj.get();
      // An earlier handler in the batch may have destroyed either object, so both are checked
      // again for each side.
      if (!obj || !other.obj) continue;
      // With this side at (100, 0) and the other at (-50, 0), the relative velocity is (-150, 0).
      Collision2D collision{other.obj, other.tag, other.colliderId, other.velocity - self.velocity};
      sendEnter(*obj, collision);
      GameObject* bodyObj = self.bodyObj.get();
      if (bodyObj && bodyObj != obj && other.obj) sendEnter(*bodyObj, collision);
    }
  }
}

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::setGravity(Vec2 g) {
  impl_->world.SetGravity(toMeters(g));
}

Vec2 PhysicsWorld::gravity() const {
  return toPixels(impl_->world.GetGravity());
}

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
  if (!validLayer(a) || !validLayer(b)) return;
  // Leaving early when nothing changes avoids refiltering all fixtures.
  if (layersCollide(a, b) == collide) return;
  if (collide) {
    impl_->masks[a] |= 1u << b;
    impl_->masks[b] |= 1u << a;
  } else {
    impl_->masks[a] &= ~(1u << b);
    impl_->masks[b] &= ~(1u << a);
  }
  // Pairs already touching or already refused are looked at again before the next step.
  impl_->refilterAll = true;
}

bool PhysicsWorld::layersCollide(int a, int b) const {
  if (!validLayer(a) || !validLayer(b)) return true;
  return (impl_->masks[a] >> b) & 1u;
}

void PhysicsWorld::clearForces() {
  impl_->world.ClearForces();
}

void PhysicsWorld::step(float dt) {
  Impl& m = *impl_;
  m.prepare();
  // The duplicate check in BeginContact must see this step's contacts only.
  m.contacts.clear();
  m.world.Step(dt, 8, 3);
  m.writeBack();
  // Delivery comes last: handlers see the new positions and are free to create or destroy bodies.
  m.deliver();
}

// Counts disabled bodies and the colliders' own static bodies too.
size_t PhysicsWorld::bodyCount() const {
  return static_cast<size_t>(impl_->world.GetBodyCount());
}

}  // namespace pobo
