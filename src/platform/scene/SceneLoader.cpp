/*
 * Turns JSON scene text into live objects in two passes, then wakes the scene. The first pass
 * loads included files before a file's own content, creates objects and templates depth first, and
 * queues each component with its JSON. The second configures the queued components, so a field may
 * refer to an object created later or in another file. Waking comes last, so components awake
 * already configured. Broken scene data throws SceneError, and what was built before it stays in
 * the scene.
 */
#include "platform/scene/SceneLoader.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Engine.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"

namespace pobo {

using nlohmann::json;

namespace {

// A component waiting for the second pass. Both pointers are borrowed from the scene's objects, so
// nothing may be destroyed between the passes.
struct Pending {
  Component* component;
  GameObject* owner;
  json fields;
  std::string file;
};

class Builder {
 public:
  Builder(Scene& scene, SceneLoadOptions opt) : scene_(scene), opt_(opt) {}

  void loadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw SceneError("scene file " + path + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    // Includes start from the file's own folder: "a/main.json" including "b/x.json" loads
    // "a/b/x.json", whose includes start from "a/b".
    loadText(ss.str(), path, std::filesystem::path(path).parent_path().string());
  }

  void loadText(const std::string& text, const std::string& file, const std::string& dir) {
    json doc;
    try {
      doc = json::parse(text);
    } catch (const json::exception& e) {  // syntax, and numbers too large to hold
      throw SceneError("scene file " + file + ": malformed JSON: " + e.what());
    }
    if (!doc.is_object()) throw SceneError("scene file " + file + ": must hold a JSON object");
    if (doc.contains("include")) {
      // Included objects are created before this file's own. Iterating a JSON string yields the
      // string itself, so a single file name works as well as a list.
      for (auto& inc : doc["include"]) {
        if (!inc.is_string())
          throw SceneError("scene file " + file + ": include must list file names");
        loadFile((std::filesystem::path(dir) / inc.get<std::string>()).string());
      }
    }
    if (doc.contains("objects"))
      for (auto& o : doc["objects"]) build(o, nullptr, file, false);
    if (doc.contains("templates"))
      for (auto& o : doc["templates"]) build(o, nullptr, file, true);
  }

  void configureAll() {
    for (auto& p : pending_) {
      GameObject* owner = p.owner;
      // Looks from near to far: the owner's descendants, then templates, then the whole scene. A
      // name repeated across the scene thus resolves to the owner's own part first.
      auto resolve = [this, owner](const std::string& name) -> GameObject* {
        if (GameObject* local = owner->find(name)) return local;
        if (GameObject* t = scene_.findTemplate(name)) return t;
        return scene_.find(name);
      };
      try {
        ComponentConfig cfg(p.fields, resolve);
        p.component->configure(cfg);
      } catch (const SceneError& e) {
        throw SceneError("scene file " + p.file + ": object '" + owner->name + "': " + e.what());
      } catch (const json::exception& e) {
        throw SceneError("scene file " + p.file + ": object '" + owner->name + "': " + e.what());
      }
    }
  }

 private:
  [[noreturn]] static void fail(const std::string& file, const std::string& obj,
                                const std::string& what) {
    throw SceneError("scene file " + file + ": object '" + obj + "': " + what);
  }

  // A lone number fills both parts, so "scale": 2 gives {2, 2}.
  static Vec2 pair(const json& v, const std::string& file, const std::string& obj,
                   const char* key) {
    if (v.is_number()) return {v.get<float>(), v.get<float>()};
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
      fail(file, obj, std::string("'") + key + "' must be [x, y]");
    return {v[0].get<float>(), v[1].get<float>()};
  }

  void addComponent(GameObject& obj, const std::string& type, const json& fields,
                    const std::string& file) {
    auto c = ComponentRegistry::make(type);
    if (!c) fail(file, obj.name, "unknown component type '" + type + "'");
    if (!fields.is_object()) fail(file, obj.name, "component '" + type + "' must be an object");
    Component& ref = obj.addComponent(std::move(c));
    // The fields are copied because the parsed document ends with loadText, before configureAll
    // runs.
    pending_.push_back({&ref, &obj, fields, file});
  }

  void build(const json& o, GameObject* parent, const std::string& file, bool isTemplate) {
    if (!o.is_object() || !o.contains("name") || !o["name"].is_string())
      throw SceneError("scene file " + file + ": every object needs a \"name\"" +
                       (parent ? " (under '" + parent->name + "')" : std::string()));
    const std::string name = o["name"].get<std::string>();
    GameObject& obj =
        isTemplate ? scene_.createTemplate(name, parent) : scene_.create(name, parent);
    try {
      // JSON objects iterate in sorted key order, not file order: capitalised component keys come
      // first, and "scale" comes after "fit", so it replaces the fit when both are given.
      for (auto& [key, value] : o.items()) {
        if (key == "name" || key == "children" || key == "comment") continue;
        if (key == "tag")
          obj.tag = value.get<std::string>();
        else if (key == "active")
          obj.setActive(value.get<bool>());
        else if (key == "layer")
          obj.layer = value.get<int>();
        else if (key == "z") {
          Vec3 p = obj.transform().localPosition();
          obj.transform().setLocalPosition({p.x, p.y, value.get<float>()});
        } else if (key == "pos") {
          Vec2 p = pair(value, file, name, "pos");
          // Only root objects go from design to screen units: on a 1080 wide screen x 360 becomes
          // 360 * 1080 / 720 = 540. Children and templates keep their numbers.
          if (!parent && !isTemplate) {
            p.x *= static_cast<float>(Screen::width()) / opt_.designWidth;
            p.y *= static_cast<float>(Screen::height()) / opt_.designHeight;
          }
          obj.transform().setLocalPosition({p.x, p.y, obj.transform().localPosition().z});
        } else if (key == "size") {
          obj.transform().setSize(pair(value, file, name, "size"));
        } else if (key == "scale") {
          Vec2 s = pair(value, file, name, "scale");
          obj.transform().setLocalScale({s.x, s.y, 1});
        } else if (key == "rot") {
          obj.transform().setLocalRotationZ(value.get<float>());
        } else if (key == "fit") {
          float sx = static_cast<float>(Screen::width()) / opt_.designWidth;
          float sy = static_cast<float>(Screen::height()) / opt_.designHeight;
          std::string fit = value.get<std::string>();
          // On a 1440x1280 screen with the default design sx is 2 and sy is 1: width gives {2, 2},
          // height {1, 1}, and screen {2, 1}, which can stretch unevenly.
          if (fit == "width")
            obj.transform().setLocalScale({sx, sx, 1});
          else if (fit == "height")
            obj.transform().setLocalScale({sy, sy, 1});
          else if (fit == "screen")
            obj.transform().setLocalScale({sx, sy, 1});
          else
            fail(file, name, "'fit' must be width, height or screen");
        } else if (key == "components") {
          for (auto& c : value) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
              fail(file, name, "each entry of 'components' needs a \"type\"");
            addComponent(obj, c["type"].get<std::string>(), c, file);
          }
        } else if (!key.empty() && std::isupper(static_cast<unsigned char>(key[0]))) {
          // A capital first letter marks a component type; any other unlisted key is refused, so a
          // misspelling stops the load.
          addComponent(obj, key, value, file);
        } else {
          fail(file, name, "unknown key '" + key + "'");
        }
      }
    } catch (const json::exception& e) {
      // A wrong value type, such as text for "layer", lands here. A SceneError from fail is no
      // json::exception and passes through unchanged.
      fail(file, name, e.what());
    }
    if (o.contains("children")) {
      if (!o["children"].is_array()) fail(file, name, "'children' must be a list");
      for (auto& ch : o["children"]) {
        build(ch, &obj, file, isTemplate);
      }
    }
  }

  Scene& scene_;
  SceneLoadOptions opt_;
  std::vector<Pending> pending_;
};

}  // namespace

void SceneLoader::load(Scene& scene, const std::string& entryFile, SceneLoadOptions options) {
  Builder b(scene, options);
  b.loadFile(entryFile);
  b.configureAll();
  scene.wake();
}

void SceneLoader::loadText(Scene& scene, const std::string& text, const std::string& fileName,
                           const std::string& baseDir, SceneLoadOptions options) {
  Builder b(scene, options);
  b.loadText(text, fileName, baseDir);
  b.configureAll();
  scene.wake();
}

}  // namespace pobo
