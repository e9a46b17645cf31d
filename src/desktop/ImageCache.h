#pragma once
// The game's pictures by resource name: assets/images/<name>.svg (or .png), rasterized at the
// pixel size they are drawn at and kept by (name, width, height) while they are in use.
// Also decodes encoded PNG/JPEG bytes (downloaded avatars). Main thread only.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/SdlHandles.h"
#include "platform/scene/Vec.h"

namespace pobo {

class Scene;

// A picture the scene or the game asks for does not exist.
class MissingImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ImageCache {
 public:
  // renderer may be null: then only the file checks work (tests of the art).
  ImageCache(SDL_Renderer* renderer, std::string folder);

  const std::string& folder() const { return folder_; }
  // The file holding name, or "" when there is none.
  std::string fileFor(const std::string& name) const;
  bool has(const std::string& name) const { return !fileFor(name).empty(); }
  // Throws MissingImageError naming the resource and where it was looked for.
  void require(const std::string& name) const;
  // Every resource name in the folder, sorted.
  std::vector<std::string> names() const;

  // The picture's own size in its file (SVG width/height), {0,0} when unknown.
  Vec2 naturalSize(const std::string& name);
  // The picture rasterized to fit w x h pixels (its own aspect kept, so the surface may be
  // narrower or shorter). Null when it cannot be had; a missing name is logged once.
  SurfacePtr loadSurface(const std::string& name, int w, int h);
  // The picture at exactly w x h pixels (stretched once where its aspect differs), cached.
  SDL_Texture* texture(const std::string& name, int w, int h);
  // The texture has no transparent pixel: it may be copied without blending.
  bool opaque(SDL_Texture* texture) const;

  // Decoded picture bytes (PNG, JPEG); null and an error line when they cannot be read.
  TexturePtr decode(const std::vector<uint8_t>& bytes);

  // Call once per presented frame: forgets textures not drawn for a few seconds.
  void endFrame();
  size_t cachedCount() const { return cache_.size(); }

 private:
  struct Entry {
    TexturePtr texture;
    uint64_t lastUsed = 0;
    bool opaque = false;
  };
  SDL_Renderer* renderer_;
  std::string folder_;
  std::map<std::string, Entry> cache_;  // "name@WxH"
  std::map<SDL_Texture*, bool> opaque_;
  std::map<std::string, Vec2> natural_;
  std::map<std::string, bool> reported_;
  uint64_t frame_ = 0;
};

// Every picture name the scene uses: Image sprites, RawImage textures and PictureAnimation
// frames, in the hierarchy and in the templates.
std::vector<std::string> sceneImageNames(const Scene& scene);
// Throws MissingImageError listing every name of the scene that has no picture.
void requireSceneImages(const Scene& scene, const ImageCache& images);

}  // namespace pobo
