#pragma once
// Builds the scene from its description in assets/scene/. The entry file lists the other
// files ("include"); each holds "objects" (the hierarchy) and "templates" (copied at run
// time). Every component named in an object must be registered (ComponentRegistry), every
// button operation known (Operations), every reference present. Anything wrong throws
// SceneError naming the file and the object, so start-up fails with one clear message.
//
// Object keys: "name", "tag", "active", "layer", "pos" [x, y] (local; root objects are laid
// out on the 720x1280 design and scaled to the screen), "z", "size" [w, h], "scale" (number
// or [sx, sy]), "rot", "fit" ("width", "height", "screen": the root's scale), "children",
// and one key per component type ("Text": {...}, "Button": {...}), or "components" [{"type"}].
#include <string>

namespace pobo {

class Scene;
class GameObject;

struct SceneLoadOptions {
  int designWidth = 720;
  int designHeight = 1280;
};

class SceneLoader {
 public:
  // Loads entryFile (and its includes, relative to its folder) into scene, configures every
  // component, then wakes the scene.
  static void load(Scene& scene, const std::string& entryFile, SceneLoadOptions options = {});
  // Same, from text (tests); includes resolve relative to baseDir.
  static void loadText(Scene& scene, const std::string& text, const std::string& fileName,
                       const std::string& baseDir = ".", SceneLoadOptions options = {});
};

}  // namespace pobo
