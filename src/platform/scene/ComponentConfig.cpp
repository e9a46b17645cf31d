/*
 * Reads typed values out of one component's JSON and keeps two name tables, one for component
 * factories and one for callable operations. Each typed reader follows the same path: an absent
 * key gives the fallback or an empty result, and a present key of the wrong type ends in
 * wrongType. References are looked up under "refs" and turned into objects by the resolver passed
 * to the constructor. The JSON is held by reference, so it must outlive the config.
 */
#include "platform/scene/ComponentConfig.h"

#include <map>

#include "platform/log/Log.h"
#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"

namespace pobo {

using nlohmann::json;

ComponentConfig::ComponentConfig(const json& fields, Resolver resolve)
    : fields_(fields), resolve_(std::move(resolve)) {}

namespace {
// Marked noreturn because the readers go straight on to convert the value after calling it.
[[noreturn]] void wrongType(const std::string& key, const char* want) {
  throw SceneError("field '" + key + "' must be " + want);
}
}  // namespace

std::string ComponentConfig::text(const std::string& key, const std::string& fallback) const {
  if (!fields_.contains(key)) return fallback;
  const json& v = fields_.at(key);
  if (!v.is_string()) wrongType(key, "a text");
  return v.get<std::string>();
}

int ComponentConfig::integer(const std::string& key, int fallback) const {
  if (!fields_.contains(key)) return fallback;
  const json& v = fields_.at(key);
  // Tests how the number is written: 3 passes, while 3.0 is stored as a floating-point value and
  // is refused. number() accepts both.
  if (!v.is_number_integer()) wrongType(key, "an integer");
  return v.get<int>();
}

float ComponentConfig::number(const std::string& key, float fallback) const {
  if (!fields_.contains(key)) return fallback;
  const json& v = fields_.at(key);
  if (!v.is_number()) wrongType(key, "a number");
  return v.get<float>();
}

bool ComponentConfig::flag(const std::string& key, bool fallback) const {
  if (!fields_.contains(key)) return fallback;
  const json& v = fields_.at(key);
  if (!v.is_boolean()) wrongType(key, "true or false");
  return v.get<bool>();
}

Color ComponentConfig::color(const std::string& key, Color fallback) const {
  if (!fields_.contains(key)) return fallback;
  Color c;
  // The string test must come first, since get<std::string>() on another type would throw the JSON
  // library's own error in place of SceneError.
  if (!fields_.at(key).is_string() || !Color::parse(fields_.at(key).get<std::string>(), c))
    wrongType(key, "a colour \"#rrggbb\" or \"#rrggbbaa\"");
  return c;
}

Vec2 ComponentConfig::vec2(const std::string& key, Vec2 fallback) const {
  if (!fields_.contains(key)) return fallback;
  const json& v = fields_.at(key);
  // The size is checked before v[0] and v[1] because indexing a const array past its end is
  // undefined.
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    wrongType(key, "a pair of numbers");
  return {v[0].get<float>(), v[1].get<float>()};
}

std::vector<std::string> ComponentConfig::texts(const std::string& key) const {
  std::vector<std::string> out;
  if (!fields_.contains(key)) return out;
  const json& v = fields_.at(key);
  // A single string counts as a list of one, so "a" and ["a"] read the same.
  if (v.is_string()) return {v.get<std::string>()};
  if (!v.is_array()) wrongType(key, "a list of texts");
  for (auto& e : v) {
    if (!e.is_string()) wrongType(key, "a list of texts");
    out.push_back(e.get<std::string>());
  }
  return out;
}

GameObject* ComponentConfig::optionalRef(const std::string& key) const {
  // Both levels are tested first, since operator[] on a const object may not be used with an
  // absent key.
  if (!fields_.contains("refs") || !fields_["refs"].contains(key)) return nullptr;
  const json& v = fields_["refs"][key];
  if (!v.is_string()) wrongType("refs." + key, "an object name");
  // Without a resolver every name counts as missing, so a reference that is present throws and
  // does not turn into null.
  GameObject* obj = resolve_ ? resolve_(v.get<std::string>()) : nullptr;
  if (!obj)
    throw SceneError("reference '" + key + "' names a missing object '" + v.get<std::string>() +
                     "'");
  return obj;
}

GameObject* ComponentConfig::ref(const std::string& key) const {
  // Null from optionalRef can only mean an absent key here, as a name that resolves to nothing has
  // already thrown.
  GameObject* obj = optionalRef(key);
  if (!obj) throw SceneError("missing reference '" + key + "'");
  return obj;
}

std::vector<GameObject*> ComponentConfig::refList(const std::string& key) const {
  std::vector<GameObject*> out;
  if (!fields_.contains("refs") || !fields_["refs"].contains(key)) return out;
  const json& v = fields_["refs"][key];
  if (!v.is_array()) wrongType("refs." + key, "a list of object names");
  for (auto& name : v) {
    // A non-string entry takes the same error path as an unknown name; dump() can print either.
    // One bad entry fails the whole list, so the result holds no nulls.
    GameObject* obj = name.is_string() && resolve_ ? resolve_(name.get<std::string>()) : nullptr;
    if (!obj) throw SceneError("reference '" + key + "' names a missing object " + name.dump());
    out.push_back(obj);
  }
  return out;
}

// ---- registries ----

namespace {
// The table is a local static, built on first use, so code that registers during static
// initialisation in another source file still finds it constructed.
std::map<std::string, ComponentRegistry::Factory>& factories() {
  static std::map<std::string, ComponentRegistry::Factory> f;
  return f;
}
std::map<std::string, Operations::Fn>& operations() {
  static std::map<std::string, Operations::Fn> ops;
  return ops;
}
}  // namespace

void ComponentRegistry::add(const std::string& type, Factory factory) {
  // Registering a type again replaces its earlier factory.
  factories()[type] = std::move(factory);
}
bool ComponentRegistry::has(const std::string& type) {
  return factories().count(type) > 0;
}
std::unique_ptr<Component> ComponentRegistry::make(const std::string& type) {
  auto it = factories().find(type);
  // An unknown type gives null and not an exception, so the caller must test the result.
  return it == factories().end() ? nullptr : it->second();
}

void Operations::add(const std::string& name, Fn fn) {
  operations()[name] = std::move(fn);
}
bool Operations::has(const std::string& name) {
  return operations().count(name) > 0;
}
void Operations::call(const std::string& name, const std::string& arg) {
  auto it = operations().find(name);
  if (it == operations().end()) {
    Log::error("Unknown operation " + name);
    return;
  }
  it->second(arg);
}
std::vector<std::string> Operations::names() {
  std::vector<std::string> out;
  // std::map iterates in key order, so the names come out sorted, whatever the order of
  // registration.
  for (auto& [n, f] : operations()) out.push_back(n);
  return out;
}

}  // namespace pobo
