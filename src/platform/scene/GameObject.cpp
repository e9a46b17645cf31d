/*
 * Implements the object tree: world transforms, activation, reparenting, name lookup and attaching
 * components. World values are not cached; each read climbs the parent chain, so moving a parent
 * moves its children at once. A child is kept alive by the shared pointer in its parent's list, or
 * in the scene's root list, while parent_ is a plain back pointer, so the two must change
 * together. Changes that affect which components are live are passed to the Scene, which runs the
 * hooks.
 */
#include "platform/scene/GameObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"

namespace pobo {
namespace {
std::atomic<int> nextInstanceId{1};

// Counter-clockwise with y up: (1, 0) turned by 90 degrees gives (0, 1).
Vec2 rotate(Vec2 v, float degrees) {
  if (degrees == 0) return v;
  double r = degrees * 3.14159265358979323846 / 180.0;
  double c = std::cos(r), s = std::sin(r);
  return {static_cast<float>(v.x * c - v.y * s), static_cast<float>(v.x * s + v.y * c)};
}
}  // namespace

// Objects and components draw from this one counter, so an object and a component do not share an
// id either.
int allocateInstanceId() {
  return nextInstanceId.fetch_add(1);
}

bool Color::parse(const std::string& text, Color& out) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  unsigned v[4] = {0, 0, 0, 255};
  // One pass per pair of digits: "#ff8000" makes three and leaves alpha at 255, "#ff800040" makes
  // four and sets alpha to 64. The output is written only after every pair has been read, so a
  // failed parse leaves it unchanged.
  for (size_t i = 0; i < (text.size() - 1) / 2; ++i) {
    std::istringstream in(text.substr(1 + i * 2, 2));
    unsigned x;
    if (!(in >> std::hex >> x)) return false;
    v[i] = x;
  }
  out = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
         static_cast<uint8_t>(v[3])};
  return true;
}

// ---- Transform ----

GameObject* Transform::parent() const {
  return owner_->parent();
}

Vec3 Transform::lossyScale() const {
  Vec3 s = localScale_;
  if (auto* p = parent()) {
    Vec3 ps = p->transform().lossyScale();
    s = {s.x * ps.x, s.y * ps.y, s.z * ps.z};
  }
  return s;
}

float Transform::rotationZ() const {
  return rotationZ_ + (parent() ? parent()->transform().rotationZ() : 0.0f);
}

Vec3 Transform::position() const {
  GameObject* p = parent();
  if (!p) return localPosition_;
  Vec3 pp = p->transform().position();
  Vec3 ps = p->transform().lossyScale();
  // Scale first, then rotate, then shift. With a parent at (100, 50), scale 2 and rotation 90,
  // local (10, 0) becomes (20, 0), then (0, 20), and ends at (100, 70). Depth is added unscaled.
  Vec2 off = rotate({localPosition_.x * ps.x, localPosition_.y * ps.y}, p->transform().rotationZ());
  return {pp.x + off.x, pp.y + off.y, pp.z + localPosition_.z};
}

void Transform::setPosition(Vec3 world) {
  GameObject* p = parent();
  if (!p) {
    localPosition_ = world;
    return;
  }
  // Undoes position() in reverse order: shift, rotate back, divide by scale. An axis with zero
  // parent scale gets local 0, which avoids a division by zero.
  Vec3 pp = p->transform().position();
  Vec3 ps = p->transform().lossyScale();
  Vec2 off = rotate({world.x - pp.x, world.y - pp.y}, -p->transform().rotationZ());
  localPosition_ = {ps.x != 0 ? off.x / ps.x : 0, ps.y != 0 ? off.y / ps.y : 0, world.z - pp.z};
}

// Replaces both size and local x and y. For a 200x100 parent with min (10, 5) and max (-20, -5),
// the edges are left -90, right 80, bottom -45 and top 45, giving size 170x90 centred at (-5, 0).
// A missing parent counts as size zero.
void Transform::setOffsets(Vec2 offsetMin, Vec2 offsetMax) {
  Vec2 parentSize = parent() ? parent()->transform().size() : Vec2{0, 0};
  // Lower-left corner at -parent/2 + min, upper-right at +parent/2 + max (local units).
  float left = -parentSize.x / 2 + offsetMin.x, bottom = -parentSize.y / 2 + offsetMin.y;
  float right = parentSize.x / 2 + offsetMax.x, top = parentSize.y / 2 + offsetMax.y;
  size_ = {right - left, top - bottom};
  localPosition_.x = (left + right) / 2;
  localPosition_.y = (bottom + top) / 2;
}

Vec2 Transform::offsetMin() const {
  Vec2 parentSize = parent() ? parent()->transform().size() : Vec2{0, 0};
  return {localPosition_.x - size_.x / 2 + parentSize.x / 2,
          localPosition_.y - size_.y / 2 + parentSize.y / 2};
}

Vec2 Transform::offsetMax() const {
  Vec2 parentSize = parent() ? parent()->transform().size() : Vec2{0, 0};
  return {localPosition_.x + size_.x / 2 - parentSize.x / 2,
          localPosition_.y + size_.y / 2 - parentSize.y / 2};
}

// ---- ObjRef ----

ObjRef::ObjRef(GameObject* obj) {
  // The object must already be held by a shared_ptr; before that, weak_from_this() yields an empty
  // handle.
  if (obj) ptr_ = obj->weak_from_this();
}

GameObject* ObjRef::get() const {
  auto p = ptr_.lock();
  return p ? p.get() : nullptr;  // owners keep it alive; lock() only tests expiry
}

// ---- GameObject ----

GameObject::GameObject(Scene* scene, std::string n)
    : name(std::move(n)), scene_(scene), instanceId_(allocateInstanceId()), transform_(*this) {}

// Defined here because destroying the component pointers needs the complete Component type, which
// the header only declares.
GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

void GameObject::setActive(bool on) {
  if (active_ == on) return;
  // Hooks depend on the effective state, so it is compared before and after. Under an inactive
  // parent both are false, and only the flag changes.
  bool before = activeInHierarchy();
  active_ = on;
  bool after = activeInHierarchy();
  if (before != after) hierarchyActiveChanged(after);
}

void GameObject::hierarchyActiveChanged(bool nowActive) {
  // Objects inside templates have no scene, so their activation changes run no hooks.
  if (!scene_) return;
  if (nowActive)
    scene_->activated(*this);
  else
    scene_->deactivated(*this);
}

void GameObject::setParent(GameObject* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  // The world position must be read before parent_ changes, as it is computed through the old
  // parent. The extra shared pointer keeps the object alive between leaving one list and joining
  // the other.
  Vec3 world = transform_.position();
  std::shared_ptr<GameObject> self = shared_from_this();
  auto& from = parent_ ? parent_->children_ : scene_->roots_;
  from.erase(std::remove(from.begin(), from.end(), self), from.end());
  parent_ = newParent;
  (newParent ? newParent->children_ : scene_->roots_).push_back(self);
  if (worldPositionStays) transform_.setPosition(world);
}

GameObject* GameObject::find(const std::string& nameOrPath) const {
  auto slash = nameOrPath.find('/');
  if (slash != std::string::npos) {
    // The head must be a direct child, and only the first one with that name is tried. The last
    // segment is searched at any depth, so "a/b" also finds a b nested deeper under a.
    GameObject* first = nullptr;
    std::string head = nameOrPath.substr(0, slash);
    for (auto& c : children_)
      if (c->name == head) {
        first = c.get();
        break;
      }
    return first ? first->find(nameOrPath.substr(slash + 1)) : nullptr;
  }
  // Direct children are tested before any branch is entered, so a nearer match beats a deeper one
  // in an earlier sibling.
  for (auto& c : children_)
    if (c->name == nameOrPath) return c.get();
  for (auto& c : children_)
    if (auto* f = c->find(nameOrPath)) return f;
  return nullptr;
}

Component& GameObject::attach(std::unique_ptr<Component> c) {
  // The owner must be set before componentAdded, which reads it and may run awake and onEnable
  // before this call returns.
  c->owner_ = this;
  Component& ref = *c;
  components_.push_back(std::move(c));
  if (scene_) scene_->componentAdded(ref);
  return ref;
}

}  // namespace pobo
