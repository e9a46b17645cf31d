/*
 * Finds picture files by name, rasterizes them with SDL_image and holds the resulting textures by
 * name and pixel size. A texture request goes from the file to a surface, is stretched to the
 * exact size, uploaded and checked for transparency; later requests for the same size reuse it.
 * The frame counter ties this together: texture() stamps an entry with it and endFrame() drops
 * entries whose stamp is too old. The functions at the end collect a scene's picture names and
 * check them against the folder.
 */
#include "desktop/ImageCache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <SDL_image.h>

#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/PictureAnimation.h"
#include "platform/ui/RawImage.h"

namespace pobo {
namespace {
constexpr uint64_t kKeepFrames = 180;  // about three seconds at 60 Hz

// Every pixel fully opaque (the background tiles): such a picture is copied without blending.
bool noTransparentPixel(SDL_Surface* s) {
  SurfacePtr argb(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0));
  if (!argb || SDL_LockSurface(argb.get()) != 0) return false;
  bool solid = true;
  for (int y = 0; y < argb->h && solid; ++y) {
    // The pitch is the row length in bytes and may include padding, so the step is taken on a byte
    // pointer. The top byte of an ARGB8888 pixel is its alpha: 0x80ffffff shifted by 24 gives
    // 0x80, which is not opaque.
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                  y * argb->pitch);
    for (int x = 0; x < argb->w; ++x)
      if ((row[x] >> 24) != 0xff) {
        solid = false;
        break;
      }
  }
  SDL_UnlockSurface(argb.get());
  return solid;
}

// The picture stretched once to exactly w x h: drawn at its box's size, it is then a plain copy
// every frame instead of a rescale (an SVG keeps its own aspect when it is rasterised).
SurfacePtr exactly(SurfacePtr s, int w, int h) {
  if (!s || (s->w == w && s->h == h)) return s;
  // SDL's soft stretch wants both surfaces in the same format, so the source is converted first.
  // If a step fails, the picture comes back at the size it had.
  SurfacePtr src(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  SurfacePtr dst(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!src || !dst || SDL_SoftStretchLinear(src.get(), nullptr, dst.get(), nullptr) != 0) return s;
  return dst;
}

bool validName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}
}  // namespace

ImageCache::ImageCache(SDL_Renderer* renderer, std::string folder)
    : renderer_(renderer), folder_(std::move(folder)) {}

std::string ImageCache::fileFor(const std::string& name) const {
  if (!validName(name)) return {};  // names never reach outside the folder
  // The order matters: when a name has both files, the SVG wins.
  for (const char* ext : {".svg", ".png"}) {
    std::string path = folder_ + "/" + name + ext;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return {};
}

void ImageCache::require(const std::string& name) const {
  if (!has(name))
    throw MissingImageError("missing image resource '" + name + "' (no " + folder_ + "/" + name +
                            ".svg)");
}

std::vector<std::string> ImageCache::names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder_, ec)) {
    auto ext = e.path().extension().string();
    if (ext == ".svg" || ext == ".png") out.push_back(e.path().stem().string());
  }
  // Sorting brings equal names together for unique, so a picture present as both SVG and PNG is
  // listed once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Vec2 ImageCache::naturalSize(const std::string& name) {
  auto it = natural_.find(name);
  if (it != natural_.end()) return it->second;
  Vec2 size{0, 0};
  std::string file = fileFor(name);
  if (!file.empty() && file.ends_with(".svg")) {
    std::ifstream in(file);
    std::string head(2048, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    std::smatch m;
    // The whitespace before width keeps an attribute such as stroke-width from matching, and [^>]*
    // keeps the search inside the svg tag. From width="64px" the captured number is 64.
    static const std::regex w(R"(<svg[^>]*\swidth="([0-9.]+))"),
        h(R"(<svg[^>]*\sheight="([0-9.]+))");
    if (std::regex_search(head, m, w)) size.x = std::stof(m[1]);
    if (std::regex_search(head, m, h)) size.y = std::stof(m[1]);
  } else if (!file.empty()) {
    SurfacePtr s(IMG_Load(file.c_str()));
    if (s) size = {static_cast<float>(s->w), static_cast<float>(s->h)};
  }
  // An unknown size is remembered too, so {0,0} is answered without going to the file again.
  natural_[name] = size;
  return size;
}

SurfacePtr ImageCache::loadSurface(const std::string& name, int w, int h) {
  std::string file = fileFor(name);
  if (file.empty()) {
    if (!reported_[name]) {
      reported_[name] = true;
      Log::error("Missing image resource '" + name + "'");
    }
    return nullptr;
  }
  w = std::max(1, w);
  h = std::max(1, h);
  SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
  if (!rw) return nullptr;
  SurfacePtr s;
  if (file.ends_with(".svg")) {
    // The SVG loader leaves the stream open, so it is closed here; IMG_Load_RW below closes it
    // itself because of its second argument. A PNG is not affected by w and h and comes at its
    // stored size.
    s.reset(IMG_LoadSizedSVG_RW(rw, w, h));
    SDL_RWclose(rw);
  } else {
    s.reset(IMG_Load_RW(rw, 1));
  }
  if (!s && !reported_[name]) {
    reported_[name] = true;
    Log::error("Cannot read image " + file + ": " + IMG_GetError());
  }
  return s;
}

SDL_Texture* ImageCache::texture(const std::string& name, int w, int h) {
  if (!renderer_) return nullptr;
  std::string key = name + "@" + std::to_string(w) + "x" + std::to_string(h);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    SurfacePtr s = exactly(loadSurface(name, w, h), w, h);
    TexturePtr t;
    bool solid = false;
    if (s) {
      t.reset(SDL_CreateTextureFromSurface(renderer_, s.get()));
      if (t) SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
      solid = noTransparentPixel(s.get());
    }
    if (t) opaque_[t.get()] = solid;
    // A failed load is stored as well, with a null texture, so the file is not tried again every
    // frame while the name keeps being asked for.
    it = cache_.emplace(key, Entry{std::move(t), frame_, solid}).first;
  }
  it->second.lastUsed = frame_;
  return it->second.texture.get();
}

bool ImageCache::opaque(SDL_Texture* texture) const {
  auto it = opaque_.find(texture);
  return it != opaque_.end() && it->second;
}

TexturePtr ImageCache::decode(const std::vector<uint8_t>& bytes) {
  if (!renderer_ || bytes.empty()) return nullptr;
  // The stream reads the caller's bytes in place; they are needed only until the surface is
  // decoded.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SurfacePtr s(IMG_Load_RW(rw, 1));
  if (!s) {
    Log::error(std::string("Cannot decode picture: ") + IMG_GetError());
    return nullptr;
  }
  TexturePtr t(SDL_CreateTextureFromSurface(renderer_, s.get()));
  if (t) SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
  return t;
}

void ImageCache::endFrame() {
  ++frame_;
  for (auto it = cache_.begin(); it != cache_.end();) {
    // A texture last used in frame 10 stays while the counter is at 190 (180 apart) and goes at
    // 191.
    if (frame_ - it->second.lastUsed > kKeepFrames) {
      // The flag goes with its texture: a later texture may get the same address and must not
      // inherit it.
      opaque_.erase(it->second.texture.get());
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> sceneImageNames(const Scene& scene) {
  // A set, so a picture used by many objects is listed once and the result comes out sorted.
  std::set<std::string> names;
  std::function<void(const GameObject&)> walk = [&](const GameObject& o) {
    for (auto& c : o.components()) {
      if (auto* img = dynamic_cast<const Image*>(c.get())) {
        if (!img->sprite.empty()) names.insert(img->sprite);
      } else if (auto* raw = dynamic_cast<const RawImage*>(c.get())) {
        if (!raw->texture.empty()) names.insert(raw->texture);
      } else if (auto* anim = dynamic_cast<const PictureAnimation*>(c.get())) {
        for (auto& [clip, frames] : anim->clips)
          for (auto& f : frames) names.insert(f);
      }
    }
    for (auto& ch : o.children()) walk(*ch);
  };
  for (auto& r : scene.roots()) walk(*r);
  for (auto& t : scene.templates()) walk(*t);
  return {names.begin(), names.end()};
}

void requireSceneImages(const Scene& scene, const ImageCache& images) {
  std::string missing;
  for (auto& n : sceneImageNames(scene)) {
    if (images.has(n)) continue;
    if (!missing.empty()) missing += ", ";
    missing += "'" + n + "'";
  }
  if (!missing.empty())
    throw MissingImageError("missing image resources " + missing + " (looked in " +
                            images.folder() + ")");
}

}  // namespace pobo
