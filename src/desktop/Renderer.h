#pragma once
// Draws the scene every frame from its objects: Panels, Images, RawImages, Texts and
// InputFields of every shown object, in hierarchy order, clipped by ScrollView viewports.
// The game's y-up coordinates become SDL's y-down ones in toSdl() and nowhere else.
// Main thread only; nothing in the game calls it.
#include <map>
#include <string>

#include "desktop/FontChain.h"
#include "desktop/ImageCache.h"
#include "desktop/SceneGeometry.h"
#include "desktop/SdlHandles.h"
#include "platform/scene/Vec.h"
#include "platform/ui/Text.h"

namespace pobo {

class Scene;
class RawImage;

class Renderer {
 public:
  Renderer(SDL_Renderer* renderer, FontChain& fonts, ImageCache& images, int width, int height);

  // Clears to clearColor and draws every shown object. With mayReuse, a frame whose drawn
  // state (every shown object's rectangle, colours, pictures, texts, clips) equals the last
  // one's is not drawn again: the target still holds it. The caller says whether anything
  // else was drawn over the target since (toasts, ads).
  void draw(Scene& scene, bool mayReuse = false);
  // Frames drawn and reused since the start.
  uint64_t framesDrawn() const { return drawn_; }
  uint64_t framesReused() const { return reused_; }
  // Once per presented frame: lets caches forget what was not drawn lately.
  void endFrame();

  // A game point (y up) to an SDL point (y down); see flipY.
  SDL_FPoint toSdl(Vec2 p) const { return {p.x, flipY(p.y, height_)}; }

  // Drawing helpers in game coordinates, also used by the toast overlay.
  void fillBox(const Box& box, float radiusPx, Color fill, float borderPx, Color border);
  void drawText(const Box& box, const std::string& text, int px, bool bold, Color color,
                TextAlign align, bool wrap);
  // The size a caption is drawn at in its box: px, or smaller down to minPx where it would
  // not fit (see FontChain::fit). Cached.
  int fittedSize(const Box& box, const std::string& text, int px, int minPx, bool bold);
  // Size in pixels a text would take (after wrapping).
  Vec2 textSize(const std::string& text, int px, bool bold, int wrapWidth);
  void drawPicture(const Box& box, const std::string& name, Color tint, bool preserveAspect);

  Color clearColor{24, 28, 48, 255};
  int width() const { return width_; }
  int height() const { return height_; }
  size_t cachedTexts() const { return texts_.size(); }

 private:
  struct CachedTexture {
    TexturePtr texture;
    int w = 0, h = 0;
    uint64_t lastUsed = 0;
  };
  struct RawEntry {
    std::weak_ptr<const std::vector<uint8_t>> bytes;
    uint64_t version = 0;
    TexturePtr texture;
    uint64_t lastUsed = 0;
  };
  void drawObject(GameObject& obj);
  void drawRaw(const Box& box, RawImage& raw);
  void copyInto(SDL_Texture* tex, const SDL_Rect* src, const Box& box, const Box& piece);
  SDL_FRect sdlRect(const Box& box) const;
  CachedTexture* text(const std::string& text, int px, bool bold, int wrapWidth, TextAlign align);
  SDL_Texture* roundedTile(int corner, float radius, float border, Color fill, Color borderColor,
                           int& tileSize);

  SDL_Renderer* r_;
  FontChain& fonts_;
  ImageCache& images_;
  int width_, height_;
  uint64_t frame_ = 0;
  std::map<std::string, CachedTexture> texts_;
  std::map<std::string, CachedTexture> tiles_;
  struct FitEntry {
    int px = 0;
    uint64_t lastUsed = 0;
  };
  std::map<std::string, FitEntry> fits_;
  std::map<const RawImage*, RawEntry> raws_;
  float caretClock_ = 0;
  uint64_t signature(Scene& scene);
  uint64_t lastSignature_ = 0;
  uint64_t drawn_ = 0, reused_ = 0;
};

}  // namespace pobo
