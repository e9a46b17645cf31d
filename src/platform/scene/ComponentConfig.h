#pragma once
// What the scene file says about one component: its fields and its references to other
// objects by name. Readers fall back to the given default; a wrong type or a missing
// reference throws SceneError, which names the file and the object.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scene/Vec.h"

namespace pobo {

class GameObject;

class ComponentConfig {
 public:
  using Resolver = std::function<GameObject*(const std::string&)>;
  ComponentConfig(const nlohmann::json& fields, Resolver resolve);

  const nlohmann::json& fields() const { return fields_; }
  bool has(const std::string& key) const { return fields_.contains(key); }
  std::string text(const std::string& key, const std::string& fallback = "") const;
  int integer(const std::string& key, int fallback = 0) const;
  float number(const std::string& key, float fallback = 0) const;
  bool flag(const std::string& key, bool fallback = false) const;
  Color color(const std::string& key, Color fallback) const;
  Vec2 vec2(const std::string& key, Vec2 fallback) const;
  std::vector<std::string> texts(const std::string& key) const;

  // The object named by refs[key]; throws when the key is absent or names nothing.
  GameObject* ref(const std::string& key) const;
  // Same, but absent is fine (null).
  GameObject* optionalRef(const std::string& key) const;
  std::vector<GameObject*> refList(const std::string& key) const;

 private:
  const nlohmann::json& fields_;
  Resolver resolve_;
};

// Component types the scene file may name, and the operations its buttons may call.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<class Component>()>;
  static void add(const std::string& type, Factory factory);
  static bool has(const std::string& type);
  static std::unique_ptr<Component> make(const std::string& type);
  template <class T>
  static void add(const std::string& type) {
    add(type, [] { return std::make_unique<T>(); });
  }
};

class Operations {
 public:
  using Fn = std::function<void(const std::string& arg)>;
  static void add(const std::string& name, Fn fn);
  static bool has(const std::string& name);
  // Logs an error for an unknown name (the loader refuses those, so only code can ask).
  static void call(const std::string& name, const std::string& arg);
  static std::vector<std::string> names();
};

}  // namespace pobo
