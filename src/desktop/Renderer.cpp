/*
 * Turns a scene into SDL draw calls, skipping the work when nothing visible has changed. draw()
 * hashes the shown state through signature(), and on a mismatch walks the objects and passes each
 * one to drawObject(), which sends its components to the box, picture and text helpers. Textured
 * output ends in copyInto(), where turning and mirroring are applied. Rounded tiles, rendered
 * texts, fitted sizes and decoded raw images are cached in maps stamped with frame_, and
 * endFrame() advances that counter and drops stale entries.
 */
#include "desktop/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL_image.h>

#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RawImage.h"

namespace pobo {
namespace {

// An entry stamped at frame 10 survives until frame_ reaches 131, the first value more than 120
// ahead. Reused frames age entries too, since they skip the drawing that would stamp them again.
constexpr uint64_t kKeepFrames = 120;

std::string colorKey(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return buf;
}

// Alpha is left out because the SVG carries it separately, as fill-opacity and stroke-opacity.
std::string svgColor(Color c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d)", c.r, c.g, c.b);
  return buf;
}

// The smaller axis wins, so corners and borders stay in proportion to the tighter side of an
// unevenly scaled object. A mirrored scale is negative, hence the absolute values: (2, -1) gives
// 1.
float scaleOf(const GameObject& obj) {
  Vec3 s = obj.transform().lossyScale();
  return std::min(std::fabs(s.x), std::fabs(s.y));
}

}  // namespace

Renderer::Renderer(SDL_Renderer* renderer, FontChain& fonts, ImageCache& images, int width,
                   int height)
    : r_(renderer), fonts_(fonts), images_(images), width_(width), height_(height) {}

// The top edge is centre.y plus half the height because y points up here. On a 1280 high screen a
// 40x20 box centred at (100, 200) has its top left at (80, 210), which becomes (80, 1070). The
// angle is not applied.
SDL_FRect Renderer::sdlRect(const Box& box) const {
  SDL_FPoint topLeft = toSdl({box.centre.x - box.size.x / 2, box.centre.y + box.size.y / 2});
  return {topLeft.x, topLeft.y, box.size.x, box.size.y};
}

// box supplies the turn, the flips and the pivot, while piece says where the texture lies before
// turning. Keeping them apart lets several pieces rotate as one body around the same box centre.
void Renderer::copyInto(SDL_Texture* tex, const SDL_Rect* src, const Box& box, const Box& piece) {
  SDL_FRect dst = sdlRect(piece);
  if (box.angle == 0 && !box.flipX && !box.flipY) {
    SDL_RenderCopyF(r_, tex, src, &dst);
    return;
  }
  SDL_FPoint c = toSdl(box.centre);
  // SDL measures the pivot from the top left of the destination rectangle, so the box centre is
  // made relative to dst.
  SDL_FPoint centre{c.x - dst.x, c.y - dst.y};
  int flip = (box.flipX ? SDL_FLIP_HORIZONTAL : 0) | (box.flipY ? SDL_FLIP_VERTICAL : 0);
  // SDL turns clockwise on a y-down screen: the same turn as counter-clockwise with y up.
  SDL_RenderCopyExF(r_, tex, src, &dst, -box.angle, &centre, static_cast<SDL_RendererFlip>(flip));
}

// Returns a small square picture of a rounded, bordered box for fillBox() to stretch. Its side is
// two corners plus four middle pixels, so corner 12 gives 28. The cache owns the texture, and the
// result is null when rasterising failed.
SDL_Texture* Renderer::roundedTile(int corner, float radius, float border, Color fill,
                                   Color borderColor, int& tileSize) {
  tileSize = 2 * corner + 4;
  char key[128];
  std::snprintf(key, sizeof key, "%d/%.2f/%.2f/%s/%s", corner, radius, border,
                colorKey(fill).c_str(), colorKey(borderColor).c_str());
  auto it = tiles_.find(key);
  if (it == tiles_.end()) {
    float s = static_cast<float>(tileSize);
    char svg[1024];
    // An SVG stroke straddles its outline, so the rectangle is inset by half the border and its
    // radius reduced by the same amount. With border 4, radius 12 and tile 28 it starts at 2, is
    // 24 wide and has rx 10, which puts the stroke's outer edge on the tile's edge with radius 12.
    float half = border / 2;
    std::snprintf(svg, sizeof svg,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\"><rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" "
                  "height=\"%.3f\" rx=\"%.3f\" ry=\"%.3f\" fill=\"%s\" fill-opacity=\"%.4f\" "
                  "stroke=\"%s\" stroke-opacity=\"%.4f\" stroke-width=\"%.3f\"/></svg>",
                  tileSize, tileSize, tileSize, tileSize, half, half, s - border, s - border,
                  std::max(0.0f, radius - half), std::max(0.0f, radius - half),
                  svgColor(fill).c_str(), fill.a / 255.0, svgColor(borderColor).c_str(),
                  border > 0 ? borderColor.a / 255.0 : 0.0, border);
    // The stream reads svg in place without copying, so the buffer must stay alive until the
    // stream is closed.
    SDL_RWops* rw = SDL_RWFromConstMem(svg, static_cast<int>(std::strlen(svg)));
    SurfacePtr surf(IMG_LoadSizedSVG_RW(rw, tileSize, tileSize));
    SDL_RWclose(rw);
    TexturePtr tex;
    if (surf) {
      tex.reset(SDL_CreateTextureFromSurface(r_, surf.get()));
      if (tex) SDL_SetTextureBlendMode(tex.get(), SDL_BLENDMODE_BLEND);
    }
    // A null texture is stored as well, so a failed tile is not rasterised again on every draw
    // while its entry lives.
    it = tiles_.emplace(key, CachedTexture{std::move(tex), tileSize, tileSize, frame_}).first;
  }
  it->second.lastUsed = frame_;
  return it->second.texture.get();
}

// Plain unturned boxes become one filled rectangle; the others are drawn as a 3x3 grid cut from a
// cached tile, with corners kept at their size and edges and middle stretched.
void Renderer::fillBox(const Box& boxIn, float radiusPx, Color fill, float borderPx, Color border) {
  Box box = boxIn;
  if (box.size.x <= 0 || box.size.y <= 0) return;
  if (fill.a == 0 && (borderPx <= 0 || border.a == 0)) return;
  // Edges are rounded rather than centre and size, so two boxes sharing an edge still meet after
  // rounding. Edges at 10.4 and 20.6 become 10 and 21, giving centre 15.5 and width 11.
  if (box.angle == 0) {  // crisp edges: whole pixels
    float l = std::round(box.centre.x - box.size.x / 2),
          r = std::round(box.centre.x + box.size.x / 2);
    float b = std::round(box.centre.y - box.size.y / 2),
          t = std::round(box.centre.y + box.size.y / 2);
    box.centre = {(l + r) / 2, (b + t) / 2};
    box.size = {r - l, t - b};
  }
  // Half the shorter side is the limit, so an oversized radius yields a pill: a 200x40 box asked
  // for 999 gets 20.
  float radius = std::clamp(radiusPx, 0.0f, std::min(box.size.x, box.size.y) / 2);
  float bw = std::clamp(borderPx, 0.0f, std::min(box.size.x, box.size.y) / 2);
  // An invisible border must have no width, or the tile would inset the fill and leave an empty
  // rim.
  if (border.a == 0) bw = 0;
  // SDL's rectangle fill cannot rotate, so a turned box takes the tile path even with square
  // corners.
  if (radius < 0.5f && bw < 0.5f && box.angle == 0) {
    SDL_FRect rect = sdlRect(box);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r_, fill.r, fill.g, fill.b, fill.a);
    SDL_RenderFillRectF(r_, &rect);
    return;
  }
  int corner = static_cast<int>(std::ceil(std::max(radius, bw)));
  int tile = 0;
  SDL_Texture* tex = roundedTile(corner, radius, bw, fill, border, tile);
  if (!tex) return;
  float L = box.centre.x - box.size.x / 2, R = box.centre.x + box.size.x / 2;
  float B = box.centre.y - box.size.y / 2, T = box.centre.y + box.size.y / 2;
  // corner was rounded up and may exceed half the box. A box 5 high with radius 2.5 has corner 3,
  // and capping ch at 2.5 keeps the top and bottom rows from overlapping.
  float cw = std::min(static_cast<float>(corner), box.size.x / 2);
  float ch = std::min(static_cast<float>(corner), box.size.y / 2);
  float xs[4] = {L, L + cw, R - cw, R};
  float ys[4] = {T, T - ch, B + ch, B};  // top to bottom, as the tile's rows
  // Start and length of each source strip, used for columns and rows alike because the tile is
  // square. Corner 12 gives 0 to 12, 13 to 15 and 16 to 28; the middle strip stays one pixel clear
  // of both corners. With corner 0 the outer strips are empty and only the middle cell is drawn.
  int srcCol[3][2] = {{0, corner}, {corner + 1, 2}, {corner + 4, corner}};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      float w = xs[i + 1] - xs[i], h = ys[j] - ys[j + 1];
      if (w <= 0 || h <= 0) continue;
      if (srcCol[i][1] <= 0 || srcCol[j][1] <= 0) continue;
      SDL_Rect src{srcCol[i][0], srcCol[j][0], srcCol[i][1], srcCol[j][1]};
      Box piece;
      piece.centre = {xs[i] + w / 2, ys[j + 1] + h / 2};
      piece.size = {w, h};
      // Flips are cleared because SDL would mirror each cell within itself, turning the corner
      // curves inward.
      Box turn = box;
      turn.flipX = turn.flipY = false;
      copyInto(tex, &src, turn, piece);
    }
  }
}

// Finds or renders a text texture. Colour is not in the key, since drawText() applies it at copy
// time and one texture serves every colour. The result is never null, but its texture may be. The
// pointer holds while other texts are added, until endFrame() erases the entry.
Renderer::CachedTexture* Renderer::text(const std::string& s, int px, bool bold, int wrapWidth,
                                        TextAlign align) {
  std::string key = s;
  // The separator keeps digits at the end of the text from running into the size: "Lv 1" at 32
  // bold starts its key differently from "Lv 13" at 2 bold.
  key += '\x1f';
  key += std::to_string(px) + (bold ? "b" : "r") + std::to_string(wrapWidth) + "a" +
         std::to_string(static_cast<int>(align));
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    SurfacePtr surf = fonts_.render(s, px, bold, wrapWidth, align);
    CachedTexture ct;
    if (surf) {
      ct.texture.reset(SDL_CreateTextureFromSurface(r_, surf.get()));
      if (ct.texture) SDL_SetTextureBlendMode(ct.texture.get(), SDL_BLENDMODE_BLEND);
      ct.w = surf->w;
      ct.h = surf->h;
    }
    it = texts_.emplace(std::move(key), std::move(ct)).first;
  }
  it->second.lastUsed = frame_;
  return &it->second;
}

// Measures by rendering into the cache under Center alignment, so measuring a text that is drawn
// Left or Right creates a second entry.
Vec2 Renderer::textSize(const std::string& s, int px, bool bold, int wrapWidth) {
  CachedTexture* t = text(s, px, bold, wrapWidth, TextAlign::Center);
  return {static_cast<float>(t->w), static_cast<float>(t->h)};
}

void Renderer::drawText(const Box& box, const std::string& s, int px, bool bold, Color color,
                        TextAlign align, bool wrap) {
  if (s.empty() || px <= 0 || color.a == 0) return;
  int wrapWidth = wrap ? FontChain::wrapWidthFor(box.size.x) : 0;
  CachedTexture* t = text(s, px, bold, wrapWidth, align);
  if (!t->texture) return;
  // The texture is shared by all uses of the same text, so tint and alpha must be set before each
  // copy.
  SDL_SetTextureColorMod(t->texture.get(), color.r, color.g, color.b);
  SDL_SetTextureAlphaMod(t->texture.get(), color.a);
  Box piece;
  float w = static_cast<float>(t->w), h = static_cast<float>(t->h);
  // With a box 300 wide centred at 200 and a text 80 wide, Left puts the text's centre at 90 and
  // Right at 310. A box without width centres the text whatever the alignment.
  float x = box.centre.x;
  if (box.size.x > 0 && align == TextAlign::Left) x = box.centre.x - box.size.x / 2 + w / 2;
  if (box.size.x > 0 && align == TextAlign::Right) x = box.centre.x + box.size.x / 2 - w / 2;
  piece.centre = {x, box.centre.y};
  piece.size = {w, h};
  if (box.angle == 0) {  // whole pixels keep glyphs sharp
    // The corner is rounded instead of the centre, because an odd width needs its centre on a half
    // pixel: width 81 around 100 starts at 59.5, snaps to 60 and ends up centred at 100.5.
    piece.centre.x = std::round(piece.centre.x - w / 2) + w / 2;
    piece.centre.y = std::round(piece.centre.y - h / 2) + h / 2;
  }
  Box turn = box;
  // Only the turn is kept, so text on a mirrored object stays readable.
  turn.flipX = turn.flipY = false;
  copyInto(t->texture.get(), nullptr, turn, piece);
}

// Box sizes enter the key with one decimal, so boxes that differ by less than that can share a
// result. When minPx leaves no room to shrink, px comes back unchanged.
int Renderer::fittedSize(const Box& box, const std::string& s, int px, int minPx, bool bold) {
  if (minPx >= px || s.empty()) return px;
  char dims[64];
  std::snprintf(dims, sizeof dims, "\x1f%d/%d/%d/%.1f/%.1f", px, minPx, bold ? 1 : 0, box.size.x,
                box.size.y);
  std::string key = s + dims;
  auto it = fits_.find(key);
  if (it == fits_.end())
    it = fits_.emplace(key, FitEntry{fonts_.fit(s, px, minPx, bold, box.size.x, box.size.y).px})
             .first;
  it->second.lastUsed = frame_;
  return it->second.px;
}

void Renderer::drawPicture(const Box& box, const std::string& name, Color tint,
                           bool preserveAspect) {
  if (name.empty() || box.size.x < 0.5f || box.size.y < 0.5f || tint.a == 0) return;
  Box dst = box;
  Vec2 natural = images_.naturalSize(name);
  if (preserveAspect && natural.x > 0 && natural.y > 0) {
    // The smaller ratio fits the whole picture inside the box: a 200x100 picture in a 100x100 box
    // gets 0.5 and is drawn 100x50 around the same centre.
    float s = std::min(box.size.x / natural.x, box.size.y / natural.y);
    dst.size = {natural.x * s, natural.y * s};
  }
  int w = std::max(1, static_cast<int>(std::lround(dst.size.x)));
  int h = std::max(1, static_cast<int>(std::lround(dst.size.y)));
  SDL_Texture* tex = images_.texture(name, w, h);
  if (!tex) return;
  // Drawn at the texture's own size, so the frame copies it instead of rescaling it.
  dst.size = {static_cast<float>(w), static_cast<float>(h)};
  SDL_SetTextureColorMod(tex, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(tex, tint.a);
  // An opaque picture drawn at full alpha is a plain copy (much cheaper in software).
  SDL_SetTextureBlendMode(
      tex, tint.a == 255 && images_.opaque(tex) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  copyInto(tex, nullptr, dst, dst);
}

void Renderer::drawRaw(const Box& box, RawImage& raw) {
  auto bytes = raw.encoded();
  if (!bytes) {
    drawPicture(box, raw.texture, raw.color, false);
    return;
  }
  // The key is only an address, which a later RawImage may reuse. Comparing the byte buffer and
  // version catches that, as well as new content in the same image. The weak pointer does not keep
  // the encoded bytes alive.
  RawEntry& e = raws_[&raw];
  if (e.bytes.lock() != bytes || e.version != raw.version()) {  // bad bytes: tried once
    e.texture = images_.decode(*bytes);
    e.bytes = bytes;
    e.version = raw.version();
  }
  e.lastUsed = frame_;
  if (!e.texture || box.size.x < 0.5f || box.size.y < 0.5f) return;
  SDL_SetTextureColorMod(e.texture.get(), raw.color.r, raw.color.g, raw.color.b);
  SDL_SetTextureAlphaMod(e.texture.get(), raw.color.a);
  copyInto(e.texture.get(), nullptr, box, box);
}

// Draws in three passes, panels, then pictures, then text, so backgrounds stay underneath whatever
// order the components were added in.
void Renderer::drawObject(GameObject& obj) {
  Box box = boxOf(obj);
  float scale = scaleOf(obj);
  float textScale = std::fabs(obj.transform().lossyScale().y);
  for (auto& c : obj.components()) {
    if (!c->enabled()) continue;
    if (auto* p = dynamic_cast<Panel*>(c.get())) {
      fillBox(box, p->cornerRadius * scale, p->color, p->borderWidth * scale, p->borderColor);
    }
  }
  for (auto& c : obj.components()) {
    if (!c->enabled()) continue;
    if (auto* img = dynamic_cast<Image*>(c.get())) {
      Box b = box;
      if (b.size.x == 0 && b.size.y == 0) {  // no rectangle: the picture's own size
        Vec2 n = images_.naturalSize(img->sprite);
        Vec3 s = obj.transform().lossyScale();
        b.size = {n.x * std::fabs(s.x), n.y * std::fabs(s.y)};
      }
      drawPicture(b, img->sprite, img->color, img->preserveAspect);
    } else if (auto* raw = dynamic_cast<RawImage*>(c.get())) {
      drawRaw(box, *raw);
    }
  }
  auto* field = obj.getComponent<InputField>();
  for (auto& c : obj.components()) {
    if (!c->enabled()) continue;
    if (auto* t = dynamic_cast<Text*>(c.get())) {
      if (field && field->enabled()) continue;  // the field draws with this style
      int px = static_cast<int>(std::lround(t->fontSize * textScale));
      if (t->minSize > 0)
        px = fittedSize(box, t->text, px, static_cast<int>(std::lround(t->minSize * textScale)),
                        t->bold);
      drawText(box, t->text, px, t->bold, t->color, t->align, true);
    }
  }
  if (field && field->enabled()) {
    const Text* style = obj.getComponent<Text>();
    int px = style ? static_cast<int>(std::lround(style->fontSize * textScale))
                   : static_cast<int>(std::lround(box.size.y * 0.42f));
    Color color = style ? style->color : Color{43, 43, 64, 255};
    TextAlign align = style ? style->align : TextAlign::Left;
    bool bold = style && style->bold;
    Box inner = box;
    // The side margin is the smaller of 5 percent of the width and 30 percent of the height. A
    // 400x60 field gets 18 on each side, leaving 364 for text.
    float pad = std::min(box.size.x * 0.05f, box.size.y * 0.3f);
    inner.size.x = std::max(0.0f, box.size.x - 2 * pad);
    bool empty = field->text.empty();
    const std::string shown = empty ? field->placeholder : field->shown();
    Color c = color;
    if (empty) c.a = static_cast<uint8_t>(c.a / 2);
    drawText(inner, shown, px, bold, c, align, false);
    // The caret shows for 530 ms and hides for 530 ms. signature() hashes the same expression, so
    // each change of phase forces a redraw; the two must stay in step.
    if (field->focused && (SDL_GetTicks() / 530) % 2 == 0) {
      float w = empty ? 0 : textSize(shown, px, bold, 0).x;
      // The caret follows the end of the text: left edge plus its width, the right edge, or half
      // its width past the centre. An empty field counts as width 0, so the placeholder does not
      // push the caret along.
      float x = align == TextAlign::Left    ? inner.centre.x - inner.size.x / 2 + w
                : align == TextAlign::Right ? inner.centre.x + inner.size.x / 2
                                            : inner.centre.x + w / 2;
      Box caret;
      caret.centre = {x + 2, box.centre.y};
      caret.size = {std::max(2.0f, px * 0.08f), px * 1.1f};
      fillBox(caret, 0, color, 0, {});
    }
  }
}

namespace {

// FNV-1a over the bytes of what a frame draws.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    // Hashes raw memory, so a type with padding bytes could give different results for equal
    // values.
    bytes(&v, sizeof v);
  }
  void add(const std::string& s) {
    // The length goes first so neighbouring strings cannot blend: "ab" then "c" differs from "a"
    // then "bc".
    add(s.size());
    bytes(s.data(), s.size());
  }
  void add(Color c) { add(static_cast<uint32_t>(c.r << 24 | c.g << 16 | c.b << 8 | c.a)); }
};

}  // namespace

// Must cover what drawObject() reads. A newly drawn property that is not hashed here would leave
// the old picture on screen when only that property changes and reuse is allowed.
uint64_t Renderer::signature(Scene& scene) {
  Hasher h;
  h.add(clearColor);
  // Layout runs during this walk, so the hashed boxes already have their final positions.
  walkShown(scene.roots(), true, [&](GameObject& obj, const std::optional<ClipRect>& clip) {
    h.add(obj.instanceId());
    Box b = boxOf(obj);
    h.add(b.centre.x), h.add(b.centre.y), h.add(b.size.x), h.add(b.size.y), h.add(b.angle);
    h.add(b.flipX), h.add(b.flipY);
    Vec3 s = obj.transform().lossyScale();
    h.add(s.x), h.add(s.y);
    if (clip) h.add(clip->left), h.add(clip->bottom), h.add(clip->right), h.add(clip->top);
    for (auto& c : obj.components()) {
      if (!c->enabled()) continue;
      if (auto* p = dynamic_cast<Panel*>(c.get())) {
        // The leading number marks the component kind, keeping equal field values of different
        // kinds apart.
        h.add(1), h.add(p->color), h.add(p->cornerRadius), h.add(p->borderColor),
            h.add(p->borderWidth);
      } else if (auto* i = dynamic_cast<Image*>(c.get())) {
        h.add(2), h.add(i->sprite), h.add(i->color), h.add(i->preserveAspect);
      } else if (auto* r = dynamic_cast<RawImage*>(c.get())) {
        h.add(3), h.add(r->texture), h.add(r->color), h.add(r->version());
        // The buffer's address stands in for its contents, which avoids hashing a whole encoded
        // image each frame.
        h.add(reinterpret_cast<uintptr_t>(r->encoded().get()));
      } else if (auto* t = dynamic_cast<Text*>(c.get())) {
        h.add(4), h.add(t->text), h.add(t->fontSize), h.add(t->color), h.add(t->align),
            h.add(t->bold), h.add(t->minSize);
      } else if (auto* f = dynamic_cast<InputField*>(c.get())) {
        h.add(5), h.add(f->text), h.add(f->placeholder), h.add(f->focused);
        if (f->focused) h.add((SDL_GetTicks() / 530) % 2);  // the caret blinks
      }
    }
  });
  return h.h;
}

void Renderer::draw(Scene& scene, bool mayReuse) {
  // Computed even when reuse is not allowed, so the next call has a current value to compare with.
  uint64_t sig = signature(scene);
  if (mayReuse && sig == lastSignature_ && drawn_ > 0) {
    ++reused_;
    return;
  }
  lastSignature_ = sig;
  ++drawn_;
  SDL_SetRenderDrawColor(r_, clearColor.r, clearColor.g, clearColor.b, 255);
  SDL_RenderClear(r_);
  // Mirrors the clip SDL currently holds, so it is set only when it changes between objects.
  std::optional<ClipRect> current;
  walkShown(scene.roots(), true, [&](GameObject& obj, const std::optional<ClipRect>& clip) {
    bool same = clip.has_value() == current.has_value() &&
                (!clip || (clip->left == current->left && clip->right == current->right &&
                           clip->top == current->top && clip->bottom == current->bottom));
    if (!same) {
      if (clip) {
        // The clip's top edge becomes the SDL rectangle's y: top 900 and bottom 300 on a 1280 high
        // screen give y 380 and height 600.
        SDL_FPoint tl = toSdl({clip->left, clip->top});
        SDL_Rect r{static_cast<int>(std::floor(tl.x)), static_cast<int>(std::floor(tl.y)),
                   static_cast<int>(std::ceil(clip->right - clip->left)),
                   static_cast<int>(std::ceil(clip->top - clip->bottom))};
        SDL_RenderSetClipRect(r_, &r);
      } else {
        SDL_RenderSetClipRect(r_, nullptr);
      }
      current = clip;
    }
    drawObject(obj);
  });
  // Clears the last object's clip so that later drawing on this renderer is not cut off by it.
  SDL_RenderSetClipRect(r_, nullptr);
}

// Pointers obtained from text() and roundedTile() must not be kept across this call, since pruning
// destroys their textures.
void Renderer::endFrame() {
  ++frame_;
  images_.endFrame();
  auto prune = [this](auto& m) {
    for (auto it = m.begin(); it != m.end();) {
      if (frame_ - it->second.lastUsed > kKeepFrames)
        it = m.erase(it);
      else
        ++it;
    }
  };
  prune(texts_);
  prune(tiles_);
  prune(fits_);
  // Also removes entries of RawImages that no longer exist; their addresses serve only as keys and
  // are not dereferenced.
  prune(raws_);
}

}  // namespace pobo
