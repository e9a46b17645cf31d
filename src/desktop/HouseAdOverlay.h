#pragma once
// Draws the house ads over everything: the full-screen card of an interstitial, video or
// rewarded video (a message about one of the game's features, a close control, and for a
// rewarded video its countdown), and the banner strip at the bottom of the screen. While a
// card is up it takes the pointer and Escape: a release on the close control, or Escape,
// closes it. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "desktop/SceneGeometry.h"
#include "platform/services/HouseAds.h"

namespace pobo {

class Renderer;

class HouseAdOverlay {
 public:
  explicit HouseAdOverlay(std::shared_ptr<HouseAds> ads) : ads_(std::move(ads)) {}

  // The language of the captions (the game's current one).
  std::function<std::string()> language;

  void draw(Renderer& r) const;
  // A card is up: the game below gets no input.
  bool blocking() const { return ads_ && ads_->card().has_value(); }
  // A pointer released at p (game coordinates): closes the card when p is on its close control.
  // True when the overlay took the release.
  bool release(Vec2 p, int width, int height);
  void escape();
  // Where the close control and the banner strip are (game coordinates).
  static Box closeBox(int width, int height);
  static Box bannerBox(int width, int height);

  // A caption's box in design pixels of a 720-wide screen: centre height above the screen's
  // centre (the banner's: above the strip's centre), size, font size.
  struct CaptionBox {
    float y, w, h;
    int px;
    bool bold, wrap;
  };
  static constexpr float kCardW = 600, kCardH = 860;
  static constexpr CaptionBox kTitle{-85, 540, 150, 42, true, true};
  static constexpr CaptionBox kLine{-240, 520, 140, 30, false, true};
  static constexpr CaptionBox kPill{-365, 500, 92, 34, true, false};
  static constexpr CaptionBox kHint{-(kCardH / 2 + 100), 640, 80, 30, true, true};
  static constexpr CaptionBox kBanner{0, 540, 56, 28, true, false};

 private:
  void drawCard(Renderer& r, const HouseCard& card) const;
  void drawBanner(Renderer& r) const;
  std::shared_ptr<HouseAds> ads_;
};

}  // namespace pobo
