/*
 * Draws house ads over the game and handles the input that closes them. Each draw call shows the
 * card if there is one, otherwise the banner if it is on, and later shapes cover earlier ones.
 * Positions are given in design pixels of a 720-wide screen, scaled by the real width, with y
 * growing upwards. Drawing and hit testing share closeBox, so release needs the same width and
 * height that the renderer had when drawing.
 */
#include "desktop/HouseAdOverlay.h"

#include <algorithm>
#include <cmath>

#include "desktop/Renderer.h"
#include "platform/services/HouseAdCopy.h"

namespace pobo {

namespace {

constexpr float kCardW = HouseAdOverlay::kCardW, kCardH = HouseAdOverlay::kCardH;

struct Look {
  Color face;
  const char* picture;
};
// Indexed by message number, in step with the titles and lines of the copy. An entry left out
// would be zero-initialised and have a null picture.
const Look kLooks[HouseAds::kMessages] = {
    {{109, 79, 209, 255}, "wheel"}, {{214, 120, 0, 255}, "gold"}, {{47, 128, 237, 255}, "mascot2"}};

// Only the width sets the scale, so a 1080-wide screen gives 1.5 whatever its height.
float unitOf(int width) {
  return static_cast<float>(width) / 720.0f;
}

Box centred(float cx, float cy, float w, float h) {
  Box b;
  b.centre = {cx, cy};
  b.size = {w, h};
  return b;
}

// Rounds to whole pixels but never below 10: at a unit of 0.25, size 34 becomes 8.5, then 9, then
// 10.
int px(float design, float unit) {
  return std::max(10, static_cast<int>(std::lround(design * unit)));
}

// The box's y is an offset upwards from cy, scaled like its size, so the same code serves the
// card, centred on the screen, and the banner, centred on its strip.
void caption(Renderer& r, const HouseAdOverlay::CaptionBox& c, float cx, float cy, float u,
             const std::string& text, Color color) {
  r.drawText(centred(cx, cy + c.y * u, c.w * u, c.h * u), text, px(static_cast<float>(c.px), u),
             c.bold, color, TextAlign::Center, c.wrap);
}

}  // namespace

Box HouseAdOverlay::closeBox(int width, int height) {
  const float u = unitOf(width);
  // The card's top right corner. On a 720 by 1280 screen the centre is (604, 1014) and the square
  // spans x 562 to 646, inside the card's right edge at 660.
  return centred(width / 2.0f + (kCardW / 2 - 56) * u, height / 2.0f + (kCardH / 2 - 56) * u,
                 84 * u, 84 * u);
}

Box HouseAdOverlay::bannerBox(int width, int height) {
  (void)height;
  // Under the main menu's lowest control (it ends 65 design pixels above the bottom).
  const float u = unitOf(width);
  return centred(width / 2.0f, 30 * u, static_cast<float>(width), 60 * u);
}

void HouseAdOverlay::draw(Renderer& r) const {
  if (!ads_) return;
  // A card covers the whole screen, the banner too.
  if (const auto& card = ads_->card())
    drawCard(r, *card);
  else if (ads_->bannerShown())
    drawBanner(r);
}

void HouseAdOverlay::drawCard(Renderer& r, const HouseCard& card) const {
  // Calling an empty std::function would throw, so English is used until a language callback is
  // set.
  const HouseAdCopy& copy = houseAdCopy(language ? language() : "english");
  const int w = r.width(), h = r.height();
  const float u = unitOf(w);
  const float cx = w / 2.0f, cy = h / 2.0f;
  // The remainder keeps the index inside the table; the captions below use the same one, so
  // colour, picture and words belong to one message.
  const Look& look = kLooks[card.message % HouseAds::kMessages];
  const Color white{255, 255, 255, 255};

  // The dark backdrop goes first, or it would cover the card.
  r.fillBox(centred(cx, cy, static_cast<float>(w), static_cast<float>(h)), 0, {8, 10, 28, 235}, 0,
            {});
  r.fillBox(centred(cx, cy, kCardW * u, kCardH * u), 44 * u, look.face, 5 * u, white);
  // The house mark.
  r.fillBox(centred(cx - (kCardW / 2 - 70) * u, cy + (kCardH / 2 - 56) * u, 96 * u, 52 * u), 16 * u,
            {255, 255, 255, 230}, 0, {});
  r.drawText(centred(cx - (kCardW / 2 - 70) * u, cy + (kCardH / 2 - 56) * u, 96 * u, 52 * u), "AD",
             px(30, u), true, look.face, TextAlign::Center, false);
  // Close control: a white disc with a cross.
  Box close = closeBox(w, h);
  // A corner radius of half the side makes the square a disc.
  r.fillBox(close, close.size.x / 2, white, 0, {});
  for (float a : {45.0f, -45.0f}) {
    Box bar = centred(close.centre.x, close.centre.y, 46 * u, 9 * u);
    bar.angle = a;
    r.fillBox(bar, 4 * u, {40, 40, 60, 255}, 0, {});
  }

  r.fillBox(centred(cx, cy + 170 * u, 360 * u, 360 * u), 180 * u, {255, 255, 255, 40}, 0, {});
  r.drawPicture(centred(cx, cy + 170 * u, 300 * u, 300 * u), look.picture, white, true);
  const int m = card.message % HouseAds::kMessages;
  caption(r, kTitle, cx, cy, u, copy.title[m], white);
  caption(r, kLine, cx, cy, u, copy.line[m], white);

  if (card.kind != HouseAdKind::RewardedVideo) return;
  // The countdown: a pill with the seconds left over a bar that empties.
  const float total = std::max(0.001, card.remaining + card.shownFor);
  // The share of time still to go: 12 seconds remaining after 3 shown gives 12 / 15 = 0.8. The
  // lower bound on total prevents a division by zero, and a watched video always has an empty bar.
  const float left = card.watched ? 0.0f : static_cast<float>(card.remaining) / total;
  std::string pill = copy.rewardEarned;
  if (!card.watched) {
    pill = copy.rewardIn;
    const auto at = pill.find("%d");
    // Rounded up, so 0.2 seconds still reads 1 and 0 appears only when no time is left.
    const int seconds = static_cast<int>(std::ceil(std::max(0.0, card.remaining)));
    // A translation without the placeholder is shown unchanged.
    if (at != std::string::npos) pill.replace(at, 2, std::to_string(seconds));
  }
  const Color pillFace = card.watched ? Color{60, 207, 110, 255} : Color{30, 30, 52, 255};
  r.fillBox(centred(cx, cy + kPill.y * u, (kPill.w + 30) * u, kPill.h * u), 46 * u, pillFace, 4 * u, white);
  caption(r, kPill, cx, cy, u, pill, white);
  const float barW = 460 * u;
  r.fillBox(centred(cx, cy - (kCardH / 2 + 40) * u, barW, 16 * u), 8 * u, {255, 255, 255, 60}, 0,
            {});
  // Keeps the left edge fixed while the bar shrinks. At unit 1 and 0.8 left it is 368 wide and
  // centred at cx - 46, so it still starts at cx - 230. An empty bar is not drawn.
  if (left > 0)
    r.fillBox(
        centred(cx - barW / 2 + barW * left / 2, cy - (kCardH / 2 + 40) * u, barW * left, 16 * u),
        8 * u, {255, 214, 0, 255}, 0, {});
  caption(r, kHint, cx, cy, u, card.watched ? copy.closeToCollect : copy.watchToEnd, white);
}

void HouseAdOverlay::drawBanner(Renderer& r) const {
  const HouseAdCopy& copy = houseAdCopy(language ? language() : "english");
  const int w = r.width(), h = r.height();
  const float u = unitOf(w);
  Box strip = bannerBox(w, h);
  r.fillBox(strip, 0, {20, 22, 58, 245}, 3 * u, {255, 214, 0, 255});
  const float y = strip.centre.y;
  r.drawPicture(centred(40 * u, y, 50 * u, 50 * u), "wheel", {255, 255, 255, 255}, true);
  caption(r, kBanner, w / 2.0f, y, u, copy.title[0], {255, 255, 255, 255});
  r.fillBox(centred(w - 46 * u, y, 64 * u, 38 * u), 12 * u, {255, 214, 0, 255}, 0, {});
  r.drawText(centred(w - 46 * u, y, 64 * u, 38 * u), "AD", px(24, u), true, {20, 22, 58, 255},
             TextAlign::Center, false);
}

// While a card is up every release is reported as taken, even one that misses the close control,
// so a tap on the card does not reach the game. Checking blocking first also ensures ads_ is not
// null.
bool HouseAdOverlay::release(Vec2 p, int width, int height) {
  if (!blocking()) return false;
  if (closeBox(width, height).contains(p)) ads_->close();
  return true;
}

void HouseAdOverlay::escape() {
  if (blocking()) ads_->close();
}

}  // namespace pobo
