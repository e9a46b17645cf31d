#pragma once
// A scene object: name, tag, layer, active flag, transform, children and components.
// Objects are owned by their parent (or the scene, for roots); hold an ObjRef, never a raw
// pointer across frames, since a destroyed object is freed at the end of the frame.
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/scene/Vec.h"

namespace pobo {

class Component;
class GameObject;
class Scene;

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}

  // World position (screen pixels, origin bottom-left, y up). Setting it moves the object in
  // world space whatever its parent.
  Vec3 position() const;
  void setPosition(Vec3 world);
  void setPosition(float x, float y) { setPosition({x, y, position().z}); }
  Vec3 localPosition() const { return localPosition_; }
  void setLocalPosition(Vec3 p) { localPosition_ = p; }
  Vec3 localScale() const { return localScale_; }
  void setLocalScale(Vec3 s) { localScale_ = s; }
  Vec3 lossyScale() const;  // world scale
  float localRotationZ() const { return rotationZ_; }
  void setLocalRotationZ(float degrees) { rotationZ_ = degrees; }
  float rotationZ() const;  // world z rotation in degrees

  // The rectangle of a UI element or sprite, centred on the position, in local units.
  Vec2 size() const { return size_; }
  void setSize(Vec2 s) { size_ = s; }
  // Stretch to the parent's rectangle with insets: min is the lower-left corner's offset from
  // the parent's lower-left, max the upper-right's offset from the parent's upper-right.
  void setOffsets(Vec2 offsetMin, Vec2 offsetMax);
  Vec2 offsetMin() const;
  Vec2 offsetMax() const;

  GameObject* parent() const;
  GameObject& gameObject() const { return *owner_; }

 private:
  friend class GameObject;
  friend class Scene;
  GameObject* owner_;
  Vec3 localPosition_{};
  Vec3 localScale_{1, 1, 1};
  float rotationZ_ = 0;
  Vec2 size_{0, 0};
};

// A weak handle: tests as missing once the object is destroyed (after the end of that frame).
class ObjRef {
 public:
  ObjRef() = default;
  ObjRef(GameObject* obj);  // NOLINT: handles are made from objects everywhere
  GameObject* get() const;
  GameObject* operator->() const { return get(); }
  GameObject& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const ObjRef& o) const { return get() == o.get(); }

 private:
  std::weak_ptr<GameObject> ptr_;
};

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  GameObject(Scene* scene, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag;
  int layer = 0;

  int instanceId() const { return instanceId_; }
  Scene* scene() const { return scene_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool on);
  // Set by Scene::destroy; the object is removed at the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  GameObject* parent() const { return parent_; }
  const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }
  void setParent(GameObject* newParent, bool worldPositionStays = true);
  // First descendant with that name, depth first; a path "a/b" walks names.
  GameObject* find(const std::string& nameOrPath) const;

  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    attach(std::move(c));
    return ref;
  }
  Component& addComponent(std::unique_ptr<Component> c) { return attach(std::move(c)); }

  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* getComponentInChildren() const {
    if (auto* t = getComponent<T>()) return t;
    for (auto& ch : children_)
      if (auto* t = ch->getComponentInChildren<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  ObjRef ref() { return ObjRef(this); }

 private:
  friend class Scene;
  friend class Transform;
  Component& attach(std::unique_ptr<Component> c);
  void hierarchyActiveChanged(bool nowActive);

  Scene* scene_;
  int instanceId_;
  bool active_ = true;
  bool destroyPending_ = false;
  Transform transform_;
  GameObject* parent_ = nullptr;
  std::vector<std::shared_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace pobo
