#pragma once
// The one scene: object hierarchy, templates, deferred destroys, routines and delayed calls.
// Main thread only. The engine drives the phases (see Engine::frame).
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class Engine;

// Broken scene data; start-up stops with its message.
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The T of `owner`'s descendant named `name`; broken scene data when either is missing.
template <class T>
T* requiredPart(GameObject& owner, const char* name) {
  GameObject* o = owner.find(name);
  T* c = o ? o->getComponent<T>() : nullptr;
  if (!c) throw SceneError("'" + owner.name + "' has no usable '" + name + "'");
  return c;
}

class Scene {
 public:
  explicit Scene(Engine* engine = nullptr);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Engine* engine() const { return engine_; }

  // A new empty object under parent (a root when null).
  GameObject& create(const std::string& name, GameObject* parent = nullptr);
  // A template lives outside the hierarchy: never updated or drawn, only copied.
  GameObject& createTemplate(const std::string& name, GameObject* parent = nullptr);
  GameObject* findTemplate(const std::string& name) const;
  // Deep copy of an object (template or not) with its components and children, placed at a
  // world position under parent, with no rotation. Its components awake now and start before
  // their first update.
  GameObject* instantiate(const GameObject& original, Vec3 position, GameObject* parent);
  // Takes effect at the end of the current frame; the object counts as missing after that.
  void destroy(GameObject* obj);

  // First object with the tag, active ones first, in hierarchy order.
  GameObject* findWithTag(const std::string& tag) const;
  std::vector<GameObject*> findAllWithTag(const std::string& tag) const;
  // First object by name (depth first), or by path "Root/Child/Grandchild".
  GameObject* find(const std::string& nameOrPath) const;

  // The scene's component of a type, active or not (the first in hierarchy order).
  template <class T>
  T* findComponent() const {
    T* found = nullptr;
    visit([&](GameObject& o) {
      if (!found) found = o.getComponent<T>();
      return !found;
    });
    return found;
  }
  template <class T>
  std::vector<T*> findComponents() const {
    std::vector<T*> out;
    visit([&](GameObject& o) {
      for (auto& c : o.components())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
      return true;
    });
    return out;
  }

  const std::vector<std::shared_ptr<GameObject>>& roots() const { return roots_; }
  const std::vector<std::shared_ptr<GameObject>>& templates() const { return templates_; }
  // Depth-first walk of the hierarchy; the visitor returns false to stop.
  void visit(const std::function<bool(GameObject&)>& visitor) const;
  size_t objectCount() const;

  // Wakes every active object of a freshly built scene; from then on new components awake
  // as they are added.
  void wake();
  bool isAwake() const { return awake_; }

  // Phases, in the order the engine calls them each frame.
  void runStarts();
  void runFixedUpdate();
  void runUpdate();
  void resumeRoutines();
  void runDelayedCalls();
  void resumeEndOfFrame();
  void flushDestroys();
  void sendApplicationFocus(bool focused);

  void startRoutine(Component& owner, Routine routine);
  void stopRoutines(Component& owner);
  void invoke(Component& owner, std::function<void()> fn, float seconds);
  size_t routineCount() const { return routines_.size(); }

  // Called by GameObject when activation changes or a component is added.
  void componentAdded(Component& c);
  void activated(GameObject& obj);
  void deactivated(GameObject& obj);

 private:
  friend class GameObject;
  struct RoutineEntry {
    std::weak_ptr<GameObject> owner;
    Component* component;
    Routine routine;
    bool stopped = false;  // set instead of destroying a frame that may be running
  };
  struct DelayedCall {
    double due;
    uint64_t seq;
    std::weak_ptr<GameObject> owner;
    Component* component;
    std::function<void()> fn;
  };

  std::vector<Component*> activeComponents() const;
  void wakeComponent(Component& c);
  bool step(RoutineEntry& e);
  std::shared_ptr<GameObject> cloneTree(const GameObject& src, GameObject* parent);
  void detach(GameObject& obj);

  Engine* engine_;
  bool awake_ = false;
  std::vector<std::shared_ptr<GameObject>> roots_;
  std::vector<std::shared_ptr<GameObject>> templates_;
  std::vector<std::weak_ptr<GameObject>> pendingDestroy_;
  std::vector<std::unique_ptr<RoutineEntry>> routines_;
  std::vector<DelayedCall> delayed_;
  uint64_t delayedSeq_ = 0;
};

}  // namespace pobo
