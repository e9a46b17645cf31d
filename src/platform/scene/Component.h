#pragma once
// Base of every scene component. Hooks have empty default bodies; a component overrides only
// what it uses. All hooks run on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/routine/Routine.h"

namespace pobo {

class GameObject;
class Transform;
class Scene;
struct Collision2D;
class ComponentConfig;

class Component {
 public:
  Component();
  Component(const Component& other);
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  virtual void awake() {}
  virtual void start() {}
  virtual void update() {}
  virtual void fixedUpdate() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void onCollisionEnter2D(const Collision2D&) {}
  virtual void onApplicationFocus(bool) {}

  // Reads the component's fields and scene references from the scene file; throws SceneError
  // for a missing reference. Called once after the whole scene is built, before awake.
  virtual void configure(const ComponentConfig&) {}

  // Deep copy for templates; implemented by Behaviour<T>.
  virtual std::unique_ptr<Component> clone() const = 0;

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  Scene& scene() const;
  int instanceId() const { return instanceId_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* getComponent() const;

  // Starts a routine owned by this component; its first step runs now.
  void startRoutine(Routine routine);
  void stopRoutines();
  // Calls fn after the given seconds of engine time (dropped if the owner is destroyed).
  void invoke(std::function<void()> fn, float seconds);

 private:
  friend class GameObject;
  friend class Scene;
  GameObject* owner_ = nullptr;
  int instanceId_;
  bool enabled_ = true;
  bool awakened_ = false;
  bool started_ = false;
};

// CRTP helper: gives a component its clone().
template <class T>
class Behaviour : public Component {
 public:
  std::unique_ptr<Component> clone() const override {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
};

}  // namespace pobo

#include "platform/scene/GameObject.h"

namespace pobo {
template <class T>
T* Component::getComponent() const {
  return owner_->template getComponent<T>();
}
}  // namespace pobo
