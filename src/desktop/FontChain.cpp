/*
 * Turns UTF-8 captions into shaped lines of pixels, picking an installed font for each character.
 * Text passes from layout, which breaks it into lines, to runs, which splits a line by face, and
 * then to measure or renderLine, which size or draw each run. Everything rests on faceFor, which
 * tries the faces in order and asks fontconfig for another when none has the character. Faces are
 * only ever appended, so a face index stays valid and the caches keyed by it never need clearing.
 * Face 0, the Latin one, also sets the basic line height.
 */
#include "desktop/FontChain.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>

#include <fontconfig/fontconfig.h>

#include "platform/log/Log.h"
#include "platform/text/Utf8.h"

namespace pobo {
namespace {

constexpr int kProbeSize = 16;  // glyph presence does not depend on size
constexpr size_t kMaxFaces = 12;

// One deleter for both fontconfig types; the overload is picked by pointer type, so a pattern or
// charset is released on every early return.
struct FcFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcFree>;

// The string fontconfig hands out belongs to the pattern, so it is copied here before the caller
// frees the match.
std::string fileOf(FcPattern* match) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) return {};
  return reinterpret_cast<const char*>(file);
}

// The file of an installed family, or "" when fontconfig would substitute another family.
std::string findFamily(const char* family, bool bold) {
  PatternPtr pat(FcPatternCreate());
  FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pat.get(), FC_WIDTH, FC_WIDTH_NORMAL);
  // Both substitution steps have to run before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
  FcDefaultSubstitute(pat.get());
  FcResult result;
  PatternPtr match(FcFontMatch(nullptr, pat.get(), &result));
  if (!match) return {};
  FcChar8* got = nullptr;
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &got) != FcResultMatch || !got) return {};
  // FcFontMatch returns the nearest font even when the family is absent, so only the name it
  // reports tells a real hit from a substitute. Letter case is ignored.
  if (strcasecmp(reinterpret_cast<const char*>(got), family) != 0) return {};
  return fileOf(match.get());
}

std::string codeName(char32_t c) {
  char buf[16];
  // Pads to at least four hex digits: 'A' gives "U+0041 'A'". Even eight digits with the prefix
  // and terminator take 11 bytes, within the buffer.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return std::string(buf) + " '" + utf8::encode(c) + "'";
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

FontChain::FontChain() {
  // SDL_ttf is started only if nobody has done so, and ttfStarted_ remembers it so that the
  // destructor shuts down only what was started here.
  if (!TTF_WasInit()) {
    if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    ttfStarted_ = true;
  }
  FcInit();
  struct Want {
    const char* family;
    const char* script;
    const char* package;
  };
  // The order matters: the first entry becomes face 0, which metrics, lineHeight and render use as
  // the base font, and which wins for characters both fonts have.
  for (Want w : {Want{"DejaVu Sans", "Latn", "fonts-dejavu-core"},
                 Want{"Noto Sans Myanmar", "Mymr", "fonts-noto-core"}}) {
    std::string regular = findFamily(w.family, false);
    if (regular.empty())
      throw std::runtime_error(std::string("font \"") + w.family +
                               "\" is not installed (Debian package " + w.package + ")");
    // A missing bold is tolerated, unlike a missing regular: the regular file then serves both
    // weights.
    std::string bold = findFamily(w.family, true);
    faces_.push_back({regular, bold.empty() ? regular : bold, w.script});
  }
}

FontChain::~FontChain() {
  // Fonts must be closed while SDL_ttf is still running, so the map is emptied before TTF_Quit
  // rather than by the member destructors afterwards.
  open_.clear();
  if (ttfStarted_) TTF_Quit();
}

// Opens a font file once per pixel size and keeps it until destruction, so callers may hold the
// returned pointer but must not close it. Null means the file could not be opened; failures are
// not cached, so a later call tries again.
TTF_Font* FontChain::font(int face, int px, bool bold) {
  const Face& f = faces_[static_cast<size_t>(face)];
  const std::string& file = bold ? f.bold : f.regular;
  std::string key = file + "#" + std::to_string(px);
  auto it = open_.find(key);
  if (it != open_.end()) return it->second.get();
  FontPtr opened(TTF_OpenFont(file.c_str(), std::max(1, px)));
  if (!opened) {
    Log::error("Cannot open font " + file + ": " + TTF_GetError());
    return nullptr;
  }
  // Script, direction and hinting belong to the opened font, so they are set once here, before any
  // caller can shape text with it.
  TTF_SetFontScriptName(opened.get(), f.script.c_str());
  TTF_SetFontDirection(opened.get(), TTF_DIRECTION_LTR);
  TTF_SetFontHinting(opened.get(), TTF_HINTING_LIGHT);
  // Taken before the move, which leaves opened empty.
  TTF_Font* raw = opened.get();
  open_[key] = std::move(opened);
  return raw;
}

bool FontChain::faceHas(int face, char32_t c) {
  auto key = std::make_pair(face, c);
  auto it = has_.find(key);
  if (it != has_.end()) return it->second;
  TTF_Font* f = font(face, kProbeSize, false);
  // A font that cannot be opened counts as having no glyphs, and that answer is remembered too.
  bool has = f && TTF_GlyphIsProvided32(f, c) != 0;
  has_[key] = has;
  return has;
}

// The first face in chain order that has the character wins. The result is memoised, including -1,
// so a character without a font costs one fontconfig search rather than one per drawn caption.
int FontChain::faceFor(char32_t c) {
  auto it = faceOf_.find(c);
  if (it != faceOf_.end()) return it->second;
  int found = -1;
  for (size_t i = 0; i < faces_.size() && found < 0; ++i)
    if (faceHas(static_cast<int>(i), c)) found = static_cast<int>(i);
  // Invisible format characters draw nothing, so no extra font is searched for on their account.
  if (found < 0 && !utf8::isInvisibleFormat(c)) found = addFallbackFor(c);
  faceOf_[c] = found;
  return found;
}

// Asks fontconfig for a scalable font containing c and appends it to the chain, returning its
// index, or -1 when there is none to use. Call it only after the existing faces have been tried,
// as faceFor does.
int FontChain::addFallbackFor(char32_t c) {
  // The limit includes the two faces from the constructor, leaving room for ten fallbacks. Past
  // it, new characters without a font show as boxes.
  if (faces_.size() >= kMaxFaces) return -1;
  PatternPtr pat(FcPatternCreate());
  std::unique_ptr<FcCharSet, FcFree> set(FcCharSetCreate());
  FcCharSetAddChar(set.get(), c);
  FcPatternAddCharSet(pat.get(), FC_CHARSET, set.get());
  FcPatternAddBool(pat.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
  FcDefaultSubstitute(pat.get());
  FcResult result;
  PatternPtr match(FcFontMatch(nullptr, pat.get(), &result));
  if (!match) return -1;
  FcCharSet* has = nullptr;
  // The best match need not contain the character, so its charset is checked. The charset pointer
  // is borrowed from match and must not be freed.
  if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) != FcResultMatch || !has ||
      !FcCharSetHasChar(has, c))
    return -1;
  std::string file = fileOf(match.get());
  if (file.empty()) return -1;
  // The same file may already be in the chain; its index is reused rather than listing it twice.
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].regular == file)
      return faceHas(static_cast<int>(i), c) ? static_cast<int>(i) : -1;
  // The face has to be in the list before faceHas can test it, because font looks it up by index.
  // One file serves both weights.
  faces_.push_back({file, file, "Zyyy"});
  int idx = static_cast<int>(faces_.size() - 1);
  if (!faceHas(idx, c)) return -1;  // fontconfig's charset and FreeType disagree
  Log::info("Font fallback " + file + " for " + codeName(c));
  return idx;
}

// Asking about coverage may extend the chain, since faceFor adds fallbacks. A missing character is
// listed once per occurrence, and missing is overwritten with an empty string when everything is
// covered.
bool FontChain::covers(const std::string& text, std::string* missing) {
  bool all = true;
  std::string out;
  for (char32_t c : utf8::decode(text)) {
    if (c == '\n' || faceFor(c) >= 0 || utf8::isInvisibleFormat(c)) continue;
    all = false;
    if (!out.empty()) out += ' ';
    out += codeName(c);
  }
  if (missing) *missing = out;
  return all;
}

std::vector<FontChain::Run> FontChain::runs(const std::string& text) {
  std::vector<Run> out;
  int cur = -1;
  for (char32_t c : utf8::decode(text)) {
    if (c == '\n') continue;
    int face;
    if (utf8::isInvisibleFormat(c)) {
      // A format character such as a joiner can change how its neighbours are shaped, so it stays
      // in the current run when that face has it. Before the first run there is nothing to join,
      // and it is dropped.
      if (cur >= 0 && faceHas(cur, c))
        face = cur;
      else
        continue;  // draws nothing anyway
    } else if (cur >= 0 && utf8::isNeutral(c) && faceHas(cur, c)) {
      face = cur;
    } else {
      face = faceFor(c);
      if (face < 0) face = cur >= 0 ? cur : 0;  // shows the font's missing-glyph box
    }
    // A new run starts only when the face changes; until then characters are appended to the last
    // one.
    if (face != cur || out.empty()) {
      out.push_back({face, {}});
      cur = face;
    }
    out.back().text += utf8::encode(c);
  }
  return out;
}

// Lines are spaced by the Latin font's height. Runs of other faces (Myanmar declares about
// twice the Latin height for its tallest stacks) add only the rows their ink really takes, so
// a Myanmar caption needs the room it shows, not the font's worst case.
FontChain::LineMetrics FontChain::metrics(const std::vector<Run>& rs, int px, bool bold) {
  LineMetrics m;
  TTF_Font* base = font(0, px, bold);
  if (base) {
    m.ascent = TTF_FontAscent(base);
    m.descent = -TTF_FontDescent(base);
  }
  for (auto& r : rs) {
    LineMetrics f;
    if (r.face == 0) continue;
    f = ink(r, px, bold);
    m.ascent = std::max(m.ascent, f.ascent);
    m.descent = std::max(m.descent, f.descent);
  }
  return m;
}

// Draws the run once and scans for the first and last rows with any visible pixel. The result is
// cached by face, size, weight and text, because rendering just to measure is costly. A run
// without ink, or one that fails to render, gives zeros and adds nothing to the line.
FontChain::LineMetrics FontChain::ink(const Run& r, int px, bool bold) {
  std::string key = std::to_string(r.face) + "/" + std::to_string(px) + (bold ? "b" : "r") + r.text;
  auto it = ink_.find(key);
  if (it != ink_.end()) return it->second;
  LineMetrics m;
  TTF_Font* f = font(r.face, px, bold);
  SurfacePtr s(f ? TTF_RenderUTF8_Blended(f, r.text.c_str(), SDL_Color{255, 255, 255, 255})
                 : nullptr);
  if (s && SDL_LockSurface(s.get()) == 0) {
    int top = -1, bottom = -1;
    for (int y = 0; y < s->h; ++y) {
      auto* row =
          reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
      bool any = false;
      for (int x = 0; x < s->w && !any; ++x) any = (row[x] & s->format->Amask) != 0;
      if (!any) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    SDL_UnlockSurface(s.get());
    int asc = TTF_FontAscent(f);
    // The baseline lies asc rows below the surface's top. With asc 20 and ink in rows 4 to 23, the
    // ascent is 16 and the descent 23 + 1 - 20 = 4.
    if (top >= 0) m = {asc - top, bottom + 1 - asc};
  }
  ink_[key] = m;
  return m;
}

// Adds up the shaped widths of the runs; a run whose font cannot be opened or sized adds nothing.
int FontChain::measure(const std::string& text, int px, bool bold) {
  int total = 0;
  for (auto& r : runs(text)) {
    TTF_Font* f = font(r.face, px, bold);
    int w = 0, h = 0;
    if (f && TTF_SizeUTF8(f, r.text.c_str(), &w, &h) == 0) total += w;
  }
  return total;
}

SurfacePtr FontChain::renderLine(const std::string& text, int px, bool bold) {
  auto rs = runs(text);
  LineMetrics m = metrics(rs, px, bold);
  std::vector<std::pair<SurfacePtr, int>> parts;  // surface, its font's ascent
  int width = 0;
  for (auto& r : rs) {
    TTF_Font* f = font(r.face, px, bold);
    if (!f) continue;
    SurfacePtr s(TTF_RenderUTF8_Blended(f, r.text.c_str(), SDL_Color{255, 255, 255, 255}));
    if (!s) {
      int w = 0, h = 0;
      if (TTF_SizeUTF8(f, r.text.c_str(), &w, &h) == 0) width += w;
      // With no surface, the second value holds the run's width instead of an ascent, so that the
      // later runs keep their places.
      parts.emplace_back(nullptr, w);
      continue;
    }
    width += s->w;
    int asc = TTF_FontAscent(f);
    parts.emplace_back(std::move(s), asc);
  }
  int height = std::max(1, m.ascent + m.descent);
  if (width <= 0) width = 1;
  SurfacePtr line(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!line) return nullptr;
  SDL_FillRect(line.get(), nullptr, 0);
  int x = 0;
  for (auto& [s, asc] : parts) {
    if (!s) {
      x += asc;  // width of a run that rendered nothing
      continue;
    }
    // Copies colour and alpha unchanged. Blending onto the transparent line would multiply the
    // colour by alpha here and darken the glyph edges.
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_NONE);
    // Puts every baseline at row m.ascent. For a tall face y may be negative: with m.ascent 20 and
    // asc 38 it is -18, and the blit clips 18 rows. These are blank, because metrics made m.ascent
    // at least the height of the run's ink.
    SDL_Rect dst{x, m.ascent - asc, s->w, s->h};
    SDL_BlitSurface(s.get(), nullptr, line.get(), &dst);
    // Advances by the surface's own width, since the blit may change dst when it clips.
    x += s->w;
  }
  return line;
}

int FontChain::lineHeight(const std::string& text, int px, bool bold) {
  if (text.empty()) {
    TTF_Font* base = font(0, px, bold);
    return base ? TTF_FontLineSkip(base) : px;
  }
  LineMetrics m = metrics(runs(text), px, bold);
  return std::max(1, m.ascent + m.descent);
}

std::vector<FontChain::Line> FontChain::layout(const std::string& text, int px, bool bold,
                                               int wrapWidth) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison includes the end, so an empty text gives one empty line and "a\n" gives "a"
  // followed by an empty line.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (wrapWidth <= 0) {
      lines.push_back(para);
    } else {
      std::vector<std::string> tokens;  // each ends at a break opportunity
      std::string tok;
      for (size_t i = 0; i < para.size();) {
        if (para[i] == ' ') {
          tok += ' ';
          ++i;
          // A break is allowed only after the last of several spaces: "ab  cd" becomes "ab  " and
          // "cd". Clearing after the move puts tok back in a known state.
          if (i < para.size() && para[i] != ' ') tokens.push_back(std::move(tok)), tok.clear();
        } else if (para.compare(i, 3, "\xE2\x80\x8B") == 0) {  // U+200B
          tok += para.substr(i, 3);
          i += 3;
          tokens.push_back(std::move(tok));
          tok.clear();
        } else {
          // Copying byte by byte keeps UTF-8 intact, because no byte of a multi-byte character
          // equals a space.
          tok += para[i++];
        }
      }
      if (!tok.empty()) tokens.push_back(tok);
      std::string line;
      for (auto& t : tokens) {
        std::string candidate = line + t;
        // The whole candidate line is measured without trailing spaces, so a space at the edge
        // never forces a wrap. If "aa bb" is 45 wide and "aa bb cc" 70, a limit of 50 gives "aa
        // bb" and "cc". An empty line takes any token, which lets an overlong word through.
        if (!line.empty() && measure(trimRight(candidate), px, bold) > wrapWidth) {
          lines.push_back(trimRight(line));
          line = t;
        } else {
          line = std::move(candidate);
        }
      }
      lines.push_back(trimRight(line));
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::vector<Line> out;
  out.reserve(lines.size());
  for (auto& l : lines) {
    // Width and height are taken before l is moved into the result.
    int w = l.empty() ? 0 : measure(l, px, bold);
    int h = lineHeight(l, px, bold);
    out.push_back({std::move(l), w, h});
  }
  return out;
}

// Tries each size downwards in steps of one pixel, laying the text out afresh because wrapping
// changes with size. When nothing fits, the layout at minPx is returned with fits false. With px
// below 1 the loop never runs and the lines stay empty.
FontChain::Fit FontChain::fit(const std::string& text, int px, int minPx, bool bold, float boxW,
                              float boxH, bool wrap) {
  Fit f;
  int wrapWidth = wrap ? wrapWidthFor(boxW) : 0;
  minPx = std::max(1, std::min(minPx, px));
  for (int size = px; size >= minPx; --size) {
    f.px = size;
    f.lines = layout(text, size, bold, wrapWidth);
    f.width = f.height = 0;
    for (auto& l : f.lines) {
      f.width = std::max(f.width, l.width);
      f.height += l.height;
    }
    f.fits = static_cast<float>(f.width) <= boxW && static_cast<float>(f.height) <= boxH;
    if (f.fits) break;
  }
  return f;
}

SurfacePtr FontChain::render(const std::string& text, int px, bool bold, int wrapWidth,
                             TextAlign align) {
  if (text.empty() || px <= 0) return nullptr;
  std::vector<Line> laid = layout(text, px, bold, wrapWidth);
  std::vector<SurfacePtr> rendered;
  int width = 1, height = 0;
  TTF_Font* base = font(0, px, bold);
  // Used for empty lines and for lines that failed to render. The height sum and the drawing loop
  // must both use it, or the lines below would shift.
  int emptyHeight = base ? TTF_FontLineSkip(base) : px;
  for (auto& line : laid) {
    const std::string& l = line.text;
    SurfacePtr s = l.empty() ? nullptr : renderLine(l, px, bold);
    if (s) {
      width = std::max(width, s->w);
      height += s->h;
    } else {
      height += emptyHeight;
    }
    rendered.push_back(std::move(s));
  }
  // A single rendered line needs no alignment or copying and is handed over as it is.
  if (rendered.size() == 1 && rendered[0]) return std::move(rendered[0]);
  SurfacePtr out(
      SDL_CreateRGBSurfaceWithFormat(0, width, std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888));
  if (!out) return nullptr;
  SDL_FillRect(out.get(), nullptr, 0);
  int y = 0;
  for (auto& s : rendered) {
    if (!s) {
      y += emptyHeight;
      continue;
    }
    // Alignment is relative to the widest line, not to wrapWidth: centring a 121 pixel line in 200
    // gives x = 39.
    int x = align == TextAlign::Left    ? 0
            : align == TextAlign::Right ? width - s->w
                                        : (width - s->w) / 2;
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_NONE);
    SDL_Rect dst{x, y, s->w, s->h};
    SDL_BlitSurface(s.get(), nullptr, out.get(), &dst);
    y += s->h;
  }
  return out;
}

}  // namespace pobo
