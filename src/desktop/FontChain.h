#pragma once
// The fonts every caption is drawn with, found through fontconfig: DejaVu Sans for Latin
// scripts, Noto Sans Myanmar for Myanmar, then whatever installed font fontconfig offers for a
// character neither has. A text is split into runs by which font has each character, every run
// is shaped by HarfBuzz (inside SDL_ttf) with its script set, and runs share one baseline.
// Main thread only. Needs TTF_Init (the constructor calls it when nobody did).
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/SdlHandles.h"
#include "platform/ui/Text.h"

namespace pobo {

class FontChain {
 public:
  // Throws std::runtime_error naming a font family that is not installed.
  FontChain();
  ~FontChain();
  FontChain(const FontChain&) = delete;
  FontChain& operator=(const FontChain&) = delete;

  // True when each character of utf8 has a glyph in some font of the chain (fallbacks
  // included). Zero-width format characters count as covered when no font has them: they draw
  // nothing. Otherwise missing (when given) lists the characters that would show as boxes,
  // as "U+1234 'x'" separated by spaces.
  bool covers(const std::string& utf8, std::string* missing = nullptr);

  struct Run {
    int face;  // index into faces()
    std::string text;
  };
  // utf8 split into runs of one font each; invisible characters no font has are dropped.
  std::vector<Run> runs(const std::string& utf8);

  struct Line {
    std::string text;
    int width = 0;   // pixels, as drawn
    int height = 0;  // ascent + descent of the fonts the line uses
  };
  // The lines render() would draw: paragraphs by '\n', each wrapped greedily at spaces and
  // zero-width spaces to wrapWidth pixels (0: no wrapping). A word wider than wrapWidth
  // stays whole on its own line.
  std::vector<Line> layout(const std::string& utf8, int px, bool bold, int wrapWidth);

  // White text, shaped, wrapped to wrapWidth pixels (0: one line per '\n'), lines aligned.
  // Null for an empty text. px is the em size in pixels.
  SurfacePtr render(const std::string& utf8, int px, bool bold, int wrapWidth, TextAlign align);

  // A caption laid out inside a box: at px, or at the largest size down to minPx whose lines
  // fit (no line wider than the box, all lines within its height). Wraps at the box width
  // when wrap is set. fits tells whether the chosen size fits.
  struct Fit {
    int px = 0;
    std::vector<Line> lines;
    int width = 0, height = 0;
    bool fits = false;
  };
  Fit fit(const std::string& utf8, int px, int minPx, bool bold, float boxW, float boxH,
          bool wrap = true);
  // The wrap width used for a box width (the renderer and fit() agree on it).
  static int wrapWidthFor(float boxW) { return boxW >= 1 ? static_cast<int>(boxW) : 0; }
  // Width of one line of text at px, in pixels.
  int measure(const std::string& utf8, int px, bool bold);

  struct Face {
    std::string regular, bold;  // font files (bold falls back to regular)
    std::string script;         // HarfBuzz script tag for its runs ("Latn", "Mymr")
  };
  const std::vector<Face>& faces() const { return faces_; }

 private:
  TTF_Font* font(int face, int px, bool bold);
  bool faceHas(int face, char32_t c);
  int faceFor(char32_t c);  // -1 when no font has it
  int addFallbackFor(char32_t c);
  SurfacePtr renderLine(const std::string& utf8, int px, bool bold);
  int lineHeight(const std::string& utf8, int px, bool bold);
  struct LineMetrics {
    int ascent = 0, descent = 0;
  };
  LineMetrics metrics(const std::vector<Run>& runs, int px, bool bold);
  // Rows of ink above and below the baseline of a run drawn in a face (cached).
  LineMetrics ink(const Run& run, int px, bool bold);

  std::vector<Face> faces_;
  std::map<std::string, FontPtr> open_;           // by "file#px"
  std::map<char32_t, int> faceOf_;                // memo of faceFor
  std::map<std::pair<int, char32_t>, bool> has_;  // memo of faceHas
  std::map<std::string, LineMetrics> ink_;        // memo of ink
  bool ttfStarted_ = false;
};

}  // namespace pobo
