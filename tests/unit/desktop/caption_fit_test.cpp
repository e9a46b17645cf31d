// Every caption of the whole scene, in every language, at the phone sizes, shaped with the
// real fonts: its lines fit its box (no line wider, all lines within the height, after the
// text's own shrink-to-fit rule), a caption on a rounded button stays inside the rounded
// face, and a caption does not run into a picture beside it. Panels that other features add
// are checked as they land: a text whose caption comes from a key names it in the scene
// ("key"), or, where code sets it, in kCodeSet below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "competitions/RoyalRumbleScript.h"
#include "desktop/FontChain.h"
#include "desktop/HouseAdOverlay.h"
#include "desktop/SceneGeometry.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingServices.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RawImage.h"
#include "screens/Strings.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

struct Size {
  int w, h;
};
const Size kPhoneSizes[] = {{320, 568}, {540, 960}, {720, 1280}, {1080, 2340}};

// Texts that code fills from caption keys (no "key" in the scene): every caption they can
// show. prefix stands for a number written before the caption.
struct CodeSet {
  const char* element;
  std::vector<const char*> keys;
  const char* prefix = "";
};
const CodeSet kCodeSet[] = {
    {"lbText", {"menuText3", "lbText2", "lbText3", "lbText4"}},
    {"lbText2", {"lbHrsLeft"}, "24"},
    {"lbText2", {"lbMinsLeft"}, "60"},
    {"lbSwitchText1", {"menuText3"}},
    {"lbSwitchText2", {"lbText2"}},
    {"lbSwitchText3", {"lbText3"}},
    {"lbInfoText", {"lbInfoText"}},
    {"invText", {"invText"}},
    {"invText2", {"invText2"}},
    {"ernMoreText", {"ernMoreText"}},
    {"invFriendsText", {"invFriendsText"}},
    {"profileLabel", {"profileLabel"}},
    {"profileText2", {"profileText2"}},
    {"profileText3", {"profileText3"}},
    {"profileText4", {"profileText4"}},
    {"profileText5", {"profileText5"}},
    {"profileText6", {"profileText6"}},
    {"profileText7", {"profileText7"}},
    {"backTextProfile", {"backText"}},
    {"earnBackText", {"backText"}},
    {"backText1LB", {"backText"}},
    {"withdrwlText1", {"withdrwlText1"}},
    {"withdrwlText2", {"withdrwlText2"}},
    {"withdrwlText3", {"withdrwlText3"}},
    {"shopText1", {"shopText1"}},
    {"shopText2", {"shopText2"}},
    {"claimTextAward", {"claimText"}},
    {"claimTextDaily", {"claimText"}},
    {"profile_name", {"signInText"}},
    {"royalResultText", {"placeOfText", "poolText", "endsInText"}},
};

struct Rect {
  float l, b, r, t;
  bool overlaps(const Rect& o) const { return l < o.r && o.l < r && b < o.t && o.b < t; }
};

// The rounded rectangle of a button's face (corners may be elliptical: a stretched picture).
struct Face {
  Rect rect;
  float rx, ry;
  bool inside(float x, float y) const {
    const float tol = 0.5f;
    if (x < rect.l - tol || x > rect.r + tol || y < rect.b - tol || y > rect.t + tol) return false;
    float cx = std::clamp(x, rect.l + rx, rect.r - rx);
    float cy = std::clamp(y, rect.b + ry, rect.t - ry);
    float dx = (x - cx) / (rx + tol), dy = (y - cy) / (ry + tol);
    return dx * dx + dy * dy <= 1;
  }
};

// Button pictures with a rounded face: the face's rectangle and corner radius in the
// picture's own units (assets/images/<sprite>.svg), and the picture's size.
struct PictureFace {
  const char* sprite;
  float w, h;             // picture
  float l, t, fw, fh, r;  // face: left, top, width, height, corner radius
};
const PictureFace kPictureFaces[] = {
    {"button", 360, 110, 4, 4, 352, 92, 46},
};

Rect rectOf(const Box& b) {
  return {b.centre.x - b.size.x / 2, b.centre.y - b.size.y / 2, b.centre.x + b.size.x / 2,
          b.centre.y + b.size.y / 2};
}

float scaleOf(const GameObject& o) {
  Vec3 s = o.transform().lossyScale();
  return std::min(std::fabs(s.x), std::fabs(s.y));
}

// The face a caption sits on: its own or its parent's rounded panel, when that is a button.
std::optional<Face> faceOf(GameObject& obj) {
  for (GameObject* o : {&obj, obj.parent()}) {
    if (!o) continue;
    auto* panel = o->getComponent<Panel>();
    if (!panel || !o->getComponent<Button>() || panel->cornerRadius <= 0) continue;
    Box b = boxOf(*o);
    float r = std::min(panel->cornerRadius * scaleOf(*o), std::min(b.size.x, b.size.y) / 2);
    return Face{rectOf(b), r, r};
  }
  for (GameObject* o : {&obj, obj.parent()}) {
    if (!o || !o->getComponent<Button>()) continue;
    auto* image = o->getComponent<Image>();
    if (!image || image->preserveAspect) continue;
    for (const PictureFace& p : kPictureFaces) {
      if (image->sprite != p.sprite) continue;
      Rect b = rectOf(boxOf(*o));
      float sx = (b.r - b.l) / p.w, sy = (b.t - b.b) / p.h;
      Rect face{b.l + p.l * sx, b.t - (p.t + p.fh) * sy, b.l + (p.l + p.fw) * sx, b.t - p.t * sy};
      return Face{face, p.r * sx, p.r * sy};
    }
  }
  return std::nullopt;
}

// Pictures beside the caption (siblings that draw an image).
std::vector<std::pair<std::string, Rect>> picturesBeside(GameObject& obj) {
  std::vector<std::pair<std::string, Rect>> out;
  GameObject* parent = obj.parent();
  if (!parent) return out;
  for (auto& ch : parent->children()) {
    if (ch.get() == &obj || !ch->activeSelf()) continue;
    if (!ch->getComponent<Image>() && !ch->getComponent<RawImage>()) continue;
    Box b = boxOf(*ch);
    if (b.size.x > 0 && b.size.y > 0) out.emplace_back(ch->name, rectOf(b));
  }
  return out;
}

class CaptionChecker {
 public:
  explicit CaptionChecker(FontChain& fonts) : fonts_(fonts) {}

  // Checks one caption drawn by obj's Text (or InputField) at the scene's current layout.
  void check(GameObject& obj, const std::string& caption, const std::string& where) {
    if (caption.empty()) return;
    ++checked_;
    auto* text = obj.getComponent<Text>();
    auto* field = obj.getComponent<InputField>();
    Box box = boxOf(obj);
    float textScale = std::fabs(obj.transform().lossyScale().y);
    int px = static_cast<int>(std::lround(text->fontSize * textScale));
    int minPx = text->minSize > 0 ? static_cast<int>(std::lround(text->minSize * textScale)) : px;
    bool wrap = true;
    if (field) {  // one line inside the field's padding, as the renderer draws it
      float pad = std::min(box.size.x * 0.05f, box.size.y * 0.3f);
      box.size.x = std::max(0.0f, box.size.x - 2 * pad);
      minPx = px;
      wrap = false;
    }
    const FontChain::Fit& f = fit(caption, px, minPx, text->bold, box.size, wrap);
    std::ostringstream problem;
    if (!f.fits) {
      problem << f.lines.size() << " line(s) of " << f.width << "x" << f.height << " px at " << f.px
              << " px in a box of " << box.size.x << "x" << box.size.y;
    } else {
      // Where the renderer puts the lines: the block centred on the box vertically, aligned
      // horizontally; each line aligned inside the block.
      float blockW = static_cast<float>(f.width);
      float left = text->align == TextAlign::Left    ? box.centre.x - box.size.x / 2
                   : text->align == TextAlign::Right ? box.centre.x + box.size.x / 2 - blockW
                                                     : box.centre.x - blockW / 2;
      float top = box.centre.y + static_cast<float>(f.height) / 2;
      std::optional<Face> face = faceOf(obj);
      auto pictures = picturesBeside(obj);
      for (const auto& line : f.lines) {
        float w = static_cast<float>(line.width);
        float x0 = text->align == TextAlign::Left    ? left
                   : text->align == TextAlign::Right ? left + blockW - w
                                                     : left + (blockW - w) / 2;
        Rect r{x0, top - static_cast<float>(line.height), x0 + w, top};
        top = r.b;
        if (line.text.empty()) continue;
        if (face && !(face->inside(r.l, r.t) && face->inside(r.r, r.t) && face->inside(r.l, r.b) &&
                      face->inside(r.r, r.b))) {
          problem << "line \"" << line.text << "\" (" << w << " px) runs past the rounded face";
          break;
        }
        for (auto& [name, pr] : pictures)
          if (r.overlaps(pr)) problem << "line \"" << line.text << "\" runs into picture " << name;
      }
    }
    if (!problem.str().empty())
      problems_.push_back(where + " " + obj.name + " \"" + caption + "\": " + problem.str());
  }

  const std::vector<std::string>& problems() const { return problems_; }
  int checked() const { return checked_; }

 private:
  // Each distinct text at each size in each box is shaped once.
  const FontChain::Fit& fit(const std::string& s, int px, int minPx, bool bold, Vec2 box,
                            bool wrap) {
    std::ostringstream key;
    key << s << '\x1f' << px << '/' << minPx << '/' << bold << '/' << box.x << '/' << box.y << '/'
        << wrap;
    auto it = cache_.find(key.str());
    if (it == cache_.end())
      it = cache_.emplace(key.str(), fonts_.fit(s, px, minPx, bold, box.x, box.y, wrap)).first;
    return it->second;
  }

  FontChain& fonts_;
  std::map<std::string, FontChain::Fit> cache_;
  std::vector<std::string> problems_;
  int checked_ = 0;
};

// The real scene laid out for one screen size by its own start (one frame).
struct LaidOutScene : testing::ScreensWorld {
  LaidOutScene(int w, int h) : ScreensWorld(englishStore(), w, h) { step(1); }
  static std::shared_ptr<MemoryPrefsStore> englishStore() {
    auto store = std::make_shared<MemoryPrefsStore>();
    store->setString("language", "english");
    return store;
  }
};

// Every caption each text can show in each language.
std::vector<std::pair<std::string, std::string>> captionsOf(GameObject& obj) {
  std::vector<std::pair<std::string, std::string>> out;  // language, caption
  auto* text = obj.getComponent<Text>();
  std::vector<std::pair<std::string, std::string>> keys;  // key, prefix
  if (!text->key.empty()) keys.emplace_back(text->key, "");
  for (const CodeSet& c : kCodeSet)
    if (obj.name == c.element)
      for (const char* k : c.keys) keys.emplace_back(k, c.prefix);
  if (keys.empty()) {
    out.emplace_back("", text->text);
    if (auto* field = obj.getComponent<InputField>()) out.emplace_back("", field->placeholder);
    return out;
  }
  for (const std::string& language : Strings::languageNames())
    for (auto& [key, prefix] : keys)
      if (const char* caption = Strings::caption(language, key))
        out.emplace_back(language, prefix + std::string(caption));
  return out;
}

TEST(CaptionFit, EveryCaptionFitsItsBoxInEveryLanguageAtPhoneSizes) {
  FontChain fonts;
  CaptionChecker checker(fonts);
  for (Size size : kPhoneSizes) {
    LaidOutScene laid(size.w, size.h);
    std::string where = std::to_string(size.w) + "x" + std::to_string(size.h);
    laid.scene().visit([&](GameObject& o) {
      if (o.getComponent<Text>())
        for (auto& [language, caption] : captionsOf(o))
          checker.check(o, caption, where + (language.empty() ? "" : " " + language));
      return true;
    });
  }
  std::string all;
  for (auto& p : checker.problems()) all += "\n  " + p;
  EXPECT_TRUE(checker.problems().empty())
      << checker.problems().size() << " captions do not fit:" << all;
  EXPECT_GT(checker.checked(), 4 * 300);  // the whole scene was seen
}

// Nothing a player presses lies under the banner strip at the bottom of the screen: every
// control of every dialog and screen, at each phone size, as each is laid out when it opens.
TEST(CaptionFit, NoControlLiesUnderTheBanner) {
  std::vector<std::string> problems;
  int checked = 0;
  for (Size size : kPhoneSizes) {
    LaidOutScene laid(size.w, size.h);
    Scene& scene = laid.scene();
    // The browser's dialogs are placed when they open.
    for (const char* dialog : {"filterDialog", "newTournamentDialog"})
      RoyalRumbleScript::resizeDialog(scene.find(dialog));
    const Rect banner = rectOf(HouseAdOverlay::bannerBox(size.w, size.h));
    scene.visit([&](GameObject& o) {
      if (!o.getComponent<Button>()) return true;
      ++checked;
      const Rect r = rectOf(boxOf(o));
      if (r.overlaps(banner))
        problems.push_back(std::to_string(size.w) + "x" + std::to_string(size.h) + " " + o.name +
                           " reaches down to y " + std::to_string(r.b) + ", the banner's top is " +
                           std::to_string(banner.t));
      return true;
    });
  }
  std::string all;
  for (auto& p : problems) all += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << problems.size() << " controls under the banner:" << all;
  EXPECT_GT(checked, 4 * 100);
}

// Every element named in kCodeSet exists, so a renamed element cannot drop out of the check.
TEST(CaptionFit, CodeSetTextsExistInTheScene) {
  LaidOutScene laid(720, 1280);
  for (const CodeSet& c : kCodeSet) {
    GameObject* o = laid.scene().find(c.element);
    ASSERT_NE(o, nullptr) << c.element;
    EXPECT_NE(o->getComponent<Text>(), nullptr) << c.element;
    for (const char* k : c.keys) EXPECT_NE(Strings::text(k), nullptr) << c.element << " " << k;
  }
}

// The fit rule on a fixture: a two-word title wraps at its size in a one-line box, and with a
// smaller floor it is drawn one size smaller on one line.
TEST(CaptionFit, ShrinkToFitFindsTheLargestSizeThatFits) {
  FontChain fonts;
  const std::string title = "JUEGO TERMINADO";
  int oneLine = fonts.layout(title, 60, true, 0).front().width;
  float boxW = static_cast<float>(oneLine) - 20;
  FontChain::Fit at60 = fonts.fit(title, 60, 60, true, boxW, 90);
  EXPECT_FALSE(at60.fits);
  EXPECT_EQ(at60.lines.size(), 2u);
  FontChain::Fit shrunk = fonts.fit(title, 60, 40, true, boxW, 90);
  ASSERT_TRUE(shrunk.fits);
  EXPECT_LT(shrunk.px, 60);
  EXPECT_EQ(shrunk.lines.size(), 1u);
  EXPECT_LE(shrunk.width, boxW);
  FontChain::Fit larger = fonts.fit(title, shrunk.px + 1, shrunk.px + 1, true, boxW, 90);
  EXPECT_FALSE(larger.fits);  // the largest that fits, not just any
  // A floor too high to fit is reported as not fitting.
  EXPECT_FALSE(fonts.fit(title, 60, 58, true, boxW * 0.5f, 90).fits);
}

}  // namespace
}  // namespace pobo
