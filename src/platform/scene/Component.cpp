/*
 * Forwards a component's requests to its owning object and that object's scene, and turns changes
 * of the enabled flag into hook calls.
 */
#include "platform/scene/Component.h"

#include "platform/scene/Scene.h"

namespace pobo {

int allocateInstanceId();

Component::Component() : instanceId_(allocateInstanceId()) {}

// A copy is a new component: new id, not yet awake or started, owner set when attached.
Component::Component(const Component& other)
    : instanceId_(allocateInstanceId()), enabled_(other.enabled_) {}

Transform& Component::transform() const {
  return owner_->transform();
}

// Valid only while the owner belongs to a scene; objects made by Scene::createTemplate have none.
Scene& Component::scene() const {
  return *owner_->scene();
}

void Component::setEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // The flag is stored even when no hook runs; Scene::wakeComponent reads it later to decide on
  // onEnable.
  if (!owner_ || !owner_->activeInHierarchy() || !awakened_) return;
  if (on)
    onEnable();
  else
    onDisable();
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && owner_ && owner_->activeInHierarchy();
}

void Component::startRoutine(Routine routine) {
  scene().startRoutine(*this, std::move(routine));
}

void Component::stopRoutines() {
  scene().stopRoutines(*this);
}

void Component::invoke(std::function<void()> fn, float seconds) {
  scene().invoke(*this, std::move(fn), seconds);
}

}  // namespace pobo
