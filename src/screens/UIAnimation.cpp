// The screen-size layout, the game screen's menu pose and opening animation, and the
// scrolling background. Sizes follow the 720x1280 design; animation steps are whole pixels
// per frame derived from the screen height.
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {

namespace {

float heightOf(const GameObject* o) {
  return o->transform().position().y;
}

void moveBy(GameObject* o, float dx, float dy) {
  const Vec3 p = o->transform().position();
  o->transform().setPosition({p.x + dx, p.y + dy, p.z});
}

void placeAt(GameObject* o, float x, float height) {
  o->transform().setPosition({x, height, o->transform().position().z});
}

// A null element is skipped here; the other three helpers dereference theirs, so they need an
// existing object.
void scale(GameObject* o, float sx, float sy) {
  if (o) o->transform().setLocalScale({sx, sy, 0});
}

}  // namespace

// Reads iy, iy2 and iy3 to place the background tiles, so those must hold the tiles' starting
// heights before this runs. The same three values are where scroll() puts the tiles back.
void UI::layOut(int w, int h) {
  const float W = static_cast<float>(w);
  const float H = static_cast<float>(h);
  // Rows 1 to 5: background, bottom spike strip, borders.
  for (GameObject* tile : {img, img2, img3}) scale(tile, W / 98.63f, H / 100.0f);
  scale(bottomSpike, H / 100.0f, H / 100.0f);
  scale(border1, H / 1280.0f, H / 98.46f);
  scale(border2, H / 1280.0f, H / 98.46f);
  // The side borders sit 7% of the width outside the screen: at 720 wide, x is -50.4 and 770.4.
  placeAt(border1, -0.07f * W, heightOf(border1));
  placeAt(border2, W + 0.07f * W, heightOf(border2));
  scale(border3, H / 1280.0f, H / 1280.0f);
  scale(border4, H / 1280.0f, H / 1280.0f);
  const float borderX = border3->transform().position().x;
  // h / 48 is integer division: at 1280 high it gives 26, so border3 lands at 1254 and border4 at
  // 26.
  placeAt(border3, borderX, static_cast<float>(h - h / 48));
  placeAt(border4, borderX, static_cast<float>(h / 48));
  const float tileX = img->transform().position().x;
  placeAt(img, tileX, iy);
  placeAt(img2, tileX, iy2);
  placeAt(img3, tileX, iy3);

  lifeImages = {"0life", "1life", "2life", "full_life"};

  // Rows 6 and 7: the game screens stretch to the screen; every other panel keeps its
  // proportions and scales with the width.
  scale(UIPanel, W / 720.0f, H / 1280.0f);
  scale(UIPanel2, W / 720.0f, H / 1280.0f);
  for (GameObject* panel :
       {gameOverPanel, menuPanel, multiMenuPanel, multiPairPanel, tutorialPanel, lbPanel,
        OneVOnePanel, RoyalPanel, LeaguePanel, loaderPanel, profilePanel, cashOutPanel, awardPanel,
        shopPanel, languagePanel, friendsPanel})
    scale(panel, W / 720.0f, W / 720.0f);
}

// Stores the end points for animateGameAssets(). Most are read from the live objects, so this has
// to run before setMenu() shifts them; otherwise the shifted pose would become the resting one.
void UI::recordRestPositions(int h) {
  const float H = static_cast<float>(h);
  spikeY = heightOf(spike);
  // Despite its name, spike2Y is the rest height of bottomSpike. The object spike2 shares spikeY
  // with spike.
  spike2Y = heightOf(bottomSpike);
  lifeY = heightOf(&life->gameObject());
  scoreY = heightOf(&scoreText->gameObject());
  platform1Y = 0.95f * H;
  platform2Y = 0.7f * H;
  platform3Y = 0.45f * H;
  platform4Y = 0.2f * H;
  p1ProfileX = p1Profile->transform().position().x;
  p2ProfileX = p2Profile->transform().position().x;
  p1NameX = p1Name->transform().position().x;
  p2NameX = p2Name->transform().position().x;
  stakeY = heightOf(&stakeText2->gameObject());
  winningsY = heightOf(&winningsText->gameObject());
  rematchY = heightOf(&rematch->gameObject());
}

// Moves are relative to the current position, so a second call without the opening animation in
// between doubles the offsets. At 1280 high, d is 128: spikes move 128, life and score 384, and
// surviving platforms drop 1280.
void UI::setMenu() {
  const int h = Screen::height();
  const float d = static_cast<float>(h / 10);
  moveBy(spike, 0, d);
  moveBy(spike2, 0, d);
  moveBy(bottomSpike, 0, -d);
  moveBy(&life->gameObject(), 0, 3 * d);
  moveBy(&scoreText->gameObject(), 0, 3 * d);
  for (ObjRef* p : {&platform1, &platform2, &platform3, &platform4})
    if (GameObject* o = p->get()) moveBy(o, 0, -static_cast<float>(h));
}

// Runs one step per call and ends the opening through finish(). At 1280 high, s is 9 and p is 28,
// both from integer division.
void UI::animateGameAssets() {
  const int h = Screen::height();
  const float s = static_cast<float>(h / 130);
  const float p = static_cast<float>(h / 45);
  GameObject* lifeObj = &life->gameObject();
  GameObject* scoreObj = &scoreText->gameObject();
  // The fixed elements; returns whether the score moved.
  auto slideFixed = [&] {
    // Each element steps until it reaches or passes its rest height, so it can stop up to one step
    // beyond it. The score has 384 to cover after setMenu(), which takes 43 steps of 9, while a
    // spike's 128 takes 15.
    if (heightOf(spike) > spikeY) moveBy(spike, 0, -s);
    if (heightOf(spike2) > spikeY) moveBy(spike2, 0, -s);
    if (heightOf(bottomSpike) < spike2Y) moveBy(bottomSpike, 0, s);
    if (heightOf(lifeObj) > lifeY) moveBy(lifeObj, 0, -s);
    if (heightOf(scoreObj) > scoreY) {
      moveBy(scoreObj, 0, -s);
      return true;
    }
    return false;
  };
  // Clearing startingGame comes first on both paths; a connected game then runs at once, while an
  // offline one goes through preStart().
  auto finish = [this] {
    startingGame = false;
    if (Multiplayer::connection != Multiplayer::Connection::Offline)
      GameCode::running = true;
    else
      preStart();
  };

  // platform1 is a weak handle, so this tests whether the object still exists.
  if (platform1) {
    slideFixed();
    const std::pair<ObjRef*, float> platforms[] = {{&platform1, platform1Y},
                                                   {&platform2, platform2Y},
                                                   {&platform3, platform3Y},
                                                   {&platform4, platform4Y}};
    bool lastMoved = false;
    for (auto& [ref, rest] : platforms) {
      GameObject* o = ref->get();
      const bool moves = o && heightOf(o) < rest;
      if (moves) moveBy(o, 0, p);
      // Overwritten on each pass, so only platform4, the last entry, decides when the opening
      // ends. A destroyed platform counts as not moving.
      lastMoved = moves;
    }
    if (!lastMoved) finish();
    return;
  }
  // The opening platforms are gone (a later start): only the fixed elements can still move.
  if (!slideFixed()) finish();
  Log::info("Setting up game UI for concurrent times");
}

void UI::scroll() {
  const int h = Screen::height();
  const float x = img->transform().position().x;
  y = heightOf(img);
  y2 = heightOf(img2);
  y3 = heightOf(img3);
  placeAt(img, x, y + scrollSpeed);
  placeAt(img2, x, y2 + scrollSpeed);
  placeAt(img3, x, y3 + scrollSpeed);
  // Read again after the move so the wrap test uses the new height; y and y2 keep the heights from
  // before it.
  y3 = heightOf(img3);
  // Once the third tile reaches half the screen height, 640 of 1280, all three jump back together,
  // which keeps their spacing and drops any overshoot.
  if (y3 >= static_cast<float>(h / 2)) {
    placeAt(img, x, iy);
    placeAt(img2, x, iy2);
    placeAt(img3, x, iy3);
  }
}

}  // namespace pobo
