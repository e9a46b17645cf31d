#include "app/Autoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "game/BladeScript.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/GameCode.h"
#include "game/HealthCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "game/StageLayers.h"
#include "headless/Playfield.h"
#include "platform/Engine.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"

namespace pobo {

uint64_t digestMix(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kHorizon = 150;  // frames looked ahead (2.5 s)
constexpr int kExtra = 60;     // and up to a second more, to see where a fall ends
constexpr int kFrames = kHorizon + kExtra;
constexpr float kNever = 1e9f;
constexpr int kMaxBoxes = 32;
constexpr int kFullEvery = 2;     // frames between full looks
constexpr size_t kShortlist = 4;  // routes kept from a full look for the quick ones

// The hot loop runs in unoptimised test builds too: keep its helpers inline there.
[[gnu::always_inline]] inline float absf(float v) {
  return v < 0 ? -v : v;
}
[[gnu::always_inline]] inline float clampf(float v, float lo, float hi) {
  return v < lo ? lo : v > hi ? hi : v;
}
[[gnu::always_inline]] inline float sq(float v) {
  return v * v;
}

// What the pilot knows of the stage. Sizes are those of the scene's colliders.
struct Box {
  float x, y, hw, hh;
  float vanish;  // seconds from now when it is gone
  bool breakable;
  float low;  // the lowest platform reachable from here by drops, at the time of looking
};
struct Spike {
  float x, y, vx;
};
struct Dot {
  float x, y;
};

// Weights of the pricing, in one place.
struct Weights {
  float waitCost = 0.15f;        // per second of standing still before a route starts
  float keepBonus = 0.1f;        // for going on with the route under way
  float height = 0.3f;           // mean height on the way
  float endHeight = 0.5f;        // height at the end, in the stage's frame
  float chainLow = 0.8f;         // how low the drops from the end platform reach
  float airborne = 0.3f;         // ending in the air, landing unknown
  float spikeBerth = 0.02f;      // screen heights of berth kept from a spike...
  float spikeBerthGrow = 0.04f;  // ...and more per second ahead
  float spikeNear = 0.05f;
  float topSkin = 0.025f;  // screen heights below the top strip counted as it
  float edge = 0.08f;      // nearness to a strip that costs
  float edgeNear = 0.1f;
  float turnRisk = 0.5f;  // a spike hit if the next spike turns the force
  float lifeBonus = 0.3f;
  int topSure = 100;  // frames within which a strip is certain
  float topLate = 5.0f;
  int bottomSure = 40;
  float bottomLate = 3.0f;
  int settle = 50;        // frames of bounce watched after a landing
  float leftSoon = 1.0f;  // seconds left on the end platform that begin to cost
  float leftCost = 1.0f;
  float hitSkin = 0.003f;      // screen heights: a nearer pass counts as a hit...
  float hitSkinGrow = 0.008f;  // ...and more per second ahead
  float corner = 0.3f;         // radii past a platform's end for glancing landings
};

struct Stage {
  float W = 0, H = 0;
  float g = 0, rise = 0, r = 0, side = 0;
  float top = 0, bottom = 0;  // where the spike strips begin
  float spikeHw = 0, spikeHh = 0, sawR = 0, pickR = 0;
  float restThreshold = 0;  // slower contacts do not bounce
  bool wantLife = false;
  Weights w;
  std::vector<Box> boxes;
  std::vector<Spike> spikes;
  std::vector<Dot> saws;
  std::vector<Dot> lives;
  // Spike i at frame k: spikeX[k * spikes + i]; spikeAlt is the same if the next spike to be
  // made turns the shared force (empty when no spike can come within the look ahead).
  std::vector<float> spikeX, spikeAlt;
};

// Spikes slide under one shared force whose sign flips whenever one of them meets a wall.
void predictSpikes(const Stage& st, float accel, float sign, int flipAt, std::vector<float>& out) {
  const size_t n = st.spikes.size();
  out.assign(n * (kFrames + 1), 0.0f);
  std::vector<float> x(n), v(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = st.spikes[i].x;
    v[i] = st.spikes[i].vx;
  }
  const float lo = st.spikeHw + 1.0f, hi = st.W - st.spikeHw - 1.0f;
  for (int k = 0; k <= kFrames; ++k) {
    if (k == flipAt) sign = -sign;
    bool flip = false;
    for (size_t i = 0; i < n; ++i) {
      // Pressed against a wall it stays: only a new touch of the wall turns the force.
      const bool resting = (x[i] <= lo + 0.5f && sign < 0) || (x[i] >= hi - 0.5f && sign > 0);
      if (resting && std::fabs(v[i]) < 1.0f) {
        v[i] = 0;
      } else {
        v[i] += sign * accel * kDt;
        x[i] += v[i] * kDt;
        if ((x[i] <= lo && v[i] < 0) || (x[i] >= hi && v[i] > 0)) {
          x[i] = std::clamp(x[i], lo, hi);
          v[i] = 0;
          flip = true;
        }
      }
      out[static_cast<size_t>(k) * n + i] = x[i];
    }
    if (flip) sign = -sign;
  }
}

bool underSaw(const Stage& st, float x, float y) {
  for (const Dot& s : st.saws)
    if (std::hypot(x - s.x, y - s.y) < st.sawR + st.r + st.H * 0.02f) return true;
  return false;
}

// How low a chain of drops can take the player from each platform: a drop from one platform's
// edge reaches another below if the fall leaves time to walk over it.
void chainDrops(Stage& st) {
  std::vector<size_t> order(st.boxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return st.boxes[a].y < st.boxes[b].y; });
  for (size_t oi = 0; oi < order.size(); ++oi) {
    Box& a = st.boxes[order[oi]];
    a.low = a.y;
    for (size_t oj = 0; oj < oi; ++oj) {
      const Box& b = st.boxes[order[oj]];
      const float drop = a.y - b.y;
      if (drop < b.hh * 2) continue;
      const float fall = std::sqrt(2 * drop / st.g);
      if (b.vanish < fall + 0.2f) continue;
      const float reach = st.side * fall * 0.85f;
      bool ok = false;
      for (float f : {-0.6f, 0.0f, 0.6f}) {
        const float tx = b.x + f * b.hw;
        if (underSaw(st, tx, b.y + st.rise * fall + b.hh + st.r)) continue;
        const float fromL = std::fabs(tx - (a.x - a.hw - st.r * 0.5f));
        const float fromR = std::fabs(tx - (a.x + a.hw + st.r * 0.5f));
        if (std::min(fromL, fromR) <= reach) ok = true;
      }
      if (ok) a.low = std::min(a.low, b.low);
    }
  }
}

// The touch that walks the body toward `target`, given the move already under way (a touch
// moves the body one frame later).
[[gnu::always_inline]] inline int toward(float x, int pending, float target, float step) {
  const float next = x + static_cast<float>(pending) * step;
  if (target > next + step * 0.5f) return 1;
  if (target < next - step * 0.5f) return -1;
  return 0;
}

// The touch a route asks for at `t` seconds into it; moves the route on to its second leg.
int routeTouch(Autoplay::Route& r, float t, float x, int pending, float step) {
  if (t < r.wait) return 0;
  if (r.leg == 1) {
    const int d = toward(x, pending, r.x1, step);
    if (d != 0) return d;
    r.leg = 2;
  }
  return toward(x, pending, r.x2, step);
}

struct Body {
  float x, y, vy;
  int pending;  // the touch already given, which moves the body in the coming frame
};

[[gnu::always_inline]] inline float spikeGap(const Stage& st, float bx, float by, float sx,
                                             float sy) {
  const float gx = absf(bx - sx) - st.spikeHw, gy = absf(by - sy) - st.spikeHh;
  return ((gx > 0 && gy > 0) ? std::sqrt(gx * gx + gy * gy) : (gx > gy ? gx : gy)) - st.r;
}

// Plays a route on the model and prices it: death first, then where it ends, then narrow
// passes on the way.
float price(const Stage& st, Body b, Autoplay::Route route, float clock) {
  const Weights& w = st.w;
  const float step = st.side * kDt;
  const int nb = std::min(static_cast<int>(st.boxes.size()), kMaxBoxes);
  const int ns = static_cast<int>(st.spikes.size());
  const int nw = static_cast<int>(st.saws.size());
  const int nl = st.wantLife ? static_cast<int>(st.lives.size()) : 0;
  const Box* boxes = st.boxes.data();
  const Spike* spikes = st.spikes.data();
  const Dot* saws = st.saws.data();
  const Dot* lives = st.lives.data();
  const float* spikeX = st.spikeX.data();
  const float* spikeAlt = st.spikeAlt.empty() ? nullptr : st.spikeAlt.data();
  float vanish[kMaxBoxes];
  for (int i = 0; i < nb; ++i) vanish[i] = boxes[i].vanish;
  const float rad = st.r, rad2 = rad * rad, W = st.W, H = st.H;
  const float topLine = st.top - H * w.topSkin;
  const float edge = H * w.edge;
  const float spikeBand = st.spikeHh + rad + H * 0.1f;
  float heightCost = 0, nearCost = 0, risk = 0;
  bool supported = false, gotLife = false;
  int supportBox = -1;
  int k = 0, landed = -1;
  for (; k < kFrames; ++k) {
    // Past the horizon only the end of a fall is of interest; and once the route has brought
    // the body down on a platform and its bounce is over, the platform itself is judged.
    if (supported && (k >= kHorizon || (landed >= 0 && k - landed >= w.settle))) break;
    const float t = static_cast<float>(k) * kDt;
    const int touch = routeTouch(route, clock + t, b.x, b.pending, step);
    if (landed < 0 && supported && touch == 0 && route.leg == 2 && clock + t >= route.wait)
      landed = k;
    b.x = clampf(b.x + static_cast<float>(b.pending) * step, rad, W - rad);
    b.pending = touch;
    b.vy -= st.g * kDt;
    b.y += b.vy * kDt;
    const float tt = t + kDt;
    const float rise = st.rise * tt;
    supported = false;
    for (int i = 0; i < nb; ++i) {
      if (tt >= vanish[i]) continue;
      const Box& q = boxes[i];
      const float by = q.y + rise;
      if (absf(b.y - by) >= q.hh + rad || absf(b.x - q.x) >= q.hw + rad) continue;
      const float cx = clampf(b.x, q.x - q.hw, q.x + q.hw);
      const float cy = clampf(b.y, by - q.hh, by + q.hh);
      const float dx = b.x - cx, dy = b.y - cy;
      const float d2 = dx * dx + dy * dy;
      if (d2 >= rad2) continue;
      float nx = 0, ny = 1, pen = by + q.hh + rad - b.y;
      if (d2 > 1e-4f) {
        const float d = std::sqrt(d2);
        nx = dx / d;
        ny = dy / d;
        pen = rad - d;
      }
      b.x += nx * pen;
      b.y += ny * pen;
      float vr = b.vy - st.rise;
      const float vn = static_cast<float>(b.pending) * st.side * nx + vr * ny;
      if (vn < 0) {
        const float e = -vn > st.restThreshold ? 0.5f : 0.0f;
        vr -= (1 + e) * vn * ny;
        b.vy = vr + st.rise;
      }
      if (q.breakable && vanish[i] >= kNever) vanish[i] = tt + 1.0f;
      if (ny > 0.7f) {
        supported = true;
        supportBox = i;
      }
    }
    const float dead = k < kHorizon ? 1000.0f + static_cast<float>(kHorizon - k) * 2.0f
                                    : 200.0f + static_cast<float>(kFrames - k);
    // Late in the look ahead the strips are less certain: the pilot will have planned again by
    // then (another drop off the top platform), and new platforms keep rising from the bottom.
    if (b.y + rad > topLine)
      return k < w.topSure ? dead : w.topLate + static_cast<float>(kFrames - k) * 0.02f;
    if (b.y - rad < st.bottom)
      return k < w.bottomSure ? dead : w.bottomLate + static_cast<float>(kFrames - k) * 0.02f;
    const float* sx = spikeX + static_cast<ptrdiff_t>(k + 1) * ns;
    for (int i = 0; i < ns; ++i) {
      const float sy = spikes[i].y + rise;
      if (absf(b.y - sy) > spikeBand) continue;
      const float gap = spikeGap(st, b.x, b.y, sx[i], sy);
      // The model's positions are a physics step or so off: a near miss counts as a hit.
      if (gap < H * (w.hitSkin + w.hitSkinGrow * tt)) return dead;
      // Farther ahead the spikes are less certain: keep a wider berth.
      const float margin = H * (w.spikeBerth + w.spikeBerthGrow * tt);
      if (gap < margin) nearCost += sq((margin - gap) / margin) * w.spikeNear;
      if (spikeAlt && risk == 0 &&
          spikeGap(st, b.x, b.y, spikeAlt[static_cast<ptrdiff_t>(k + 1) * ns + i], sy) < 0)
        risk = w.turnRisk;
    }
    for (int i = 0; i < nw; ++i) {
      const float gap = std::sqrt(sq(b.x - saws[i].x) + sq(b.y - saws[i].y - rise)) - st.sawR - rad;
      if (gap < H * w.hitSkin) return dead;
      const float margin = H * 0.02f;
      if (gap < margin) nearCost += sq((margin - gap) / margin) * 0.05f;
    }
    for (int i = 0; i < nl && !gotLife; ++i)
      if (sq(b.x - lives[i].x) + sq(b.y - lives[i].y - rise) < sq(rad + st.pickR)) gotLife = true;
    // Close to a strip is nearly as bad as touching it: the model is not the engine.
    const float gapTop = st.top - b.y - rad, gapBottom = b.y - rad - st.bottom;
    if (gapTop < edge) nearCost += sq((edge - gapTop) / edge) * w.edgeNear;
    if (gapBottom < edge) nearCost += sq((edge - gapBottom) / edge) * 0.1f;
    // Lower is safer: the top spikes come for whatever rides the stage.
    const float h = b.y / H;
    heightCost += h + (h > 0.55f ? 3.0f * sq(h - 0.55f) : 0.0f);
  }
  // Judge the end in the stage's own frame: lower there means more time before the top.
  const float T = static_cast<float>(k) * kDt;
  float cost = w.height * heightCost / static_cast<float>(k) + nearCost + risk;
  cost += w.endHeight * (b.y - st.rise * T) / H;
  if (supported && supportBox >= 0) {
    const Box& q = boxes[supportBox];
    cost += w.chainLow * q.low / H;
    if (q.breakable) cost += 0.03f;
    // Time left on it before the body must drop off it, clear of the top strip.
    if (st.rise > 0) {
      const float left = (topLine - (q.y + q.hh + 2 * rad)) / st.rise - T;
      if (left < w.leftSoon) cost += w.leftCost * (1 - left / w.leftSoon);
    }
  } else {
    cost += w.chainLow * (b.y - st.rise * T) / H + w.airborne;
  }
  if (gotLife) cost -= w.lifeBonus;
  return cost;
}

// The spike strips along the top and bottom edges: hazards of the screen layout, not the stage.
void stripBounds(const Scene& scene, float H, float& top, float& bottom) {
  top = H;
  bottom = 0;
  auto look = [&](const GameObject& o) {
    if (o.tag != "Enemy" || o.getComponent<PlatformPhysics>() || !o.activeInHierarchy()) return;
    const auto* box = o.getComponent<BoxCollider2D>();
    if (!box) return;
    const Vec3 sc = o.transform().lossyScale();
    const float h = (box->size.y > 0 ? box->size.y : o.transform().size().y) * std::fabs(sc.y);
    const float y = o.transform().position().y + box->offset.y * sc.y;
    if (y > H / 2)
      top = std::min(top, y - h / 2);
    else
      bottom = std::max(bottom, y + h / 2);
  };
  for (const auto& root : scene.roots()) {
    look(*root);
    for (const auto& child : root->children()) look(*child);
  }
}

bool isLife(const GameObject& o) {
  return o.tag != "Cash" && o.tag != "Gem";
}

// Stage objects live at the top of the scene (the opening platforms, the first player body) or
// under the object tagged "Panel"; a look at those is much cheaper than a walk of the scene.
template <class F>
void forStageObjects(const Scene& scene, F&& f) {
  for (const auto& root : scene.roots()) {
    f(*root);
    if (root->tag == "Panel")
      for (const auto& child : root->children()) f(*child);
  }
}

size_t countTree(const GameObject& o) {
  size_t n = 1;
  for (const auto& c : o.children()) n += countTree(*c);
  return n;
}

}  // namespace

Autoplay::Autoplay(Playfield& field, uint64_t seed) : field_(field) {
  stats_.seed = seed;
  stats_.spawnDigest = 14695981039346656037ull;
  // The pilot's games are marked in their replays: they count, but pay nothing.
  GameCode::autopilot = true;
}

Autoplay::~Autoplay() {
  GameCode::autopilot = false;
}

bool Autoplay::gameOver() const {
  GameCode* game = GameCode::game;
  return game && game->gameOverPanel && game->gameOverPanel->activeInHierarchy();
}

void Autoplay::hold(Hold h) {
  const float W = static_cast<float>(field_.engine().width());
  const float H = static_cast<float>(field_.engine().height());
  if (h == holding_) return;
  holding_ = h;
  if (h == Hold::None)
    field_.touchUp();
  else
    field_.touchMove(h == Hold::Left ? W * 0.2f : W * 0.8f, H * 0.3f);
}

PlayerPhysics* Autoplay::findPlayer() const {
  PlayerPhysics* found = nullptr;
  forStageObjects(field_.engine().scene(), [&](GameObject& o) {
    if (found || o.destroyPending()) return;
    found = o.getComponent<PlayerPhysics>();
  });
  return found;
}

Autoplay::Route Autoplay::decide(const PlayerPhysics& player, bool full) {
  const float W = static_cast<float>(field_.engine().width());
  const float H = static_cast<float>(field_.engine().height());
  const float s = H / 1280.0f;
  Stage st;
  st.W = W;
  st.H = H;
  st.g = -StageLayers::gravity * H / 9.0f;
  st.rise = GameCode::running ? PlatformPhysics::speed : 0.0f;
  st.r = 80.0f * H / 2000.0f;
  st.side = player.horizontalSpeed;
  stripBounds(field_.engine().scene(), H, st.top, st.bottom);
  // A contact begins a little before the shapes meet (the polygon skin).
  st.top -= 1.5f;
  st.bottom += 1.5f;
  st.spikeHw = 70.0f * s;
  st.spikeHh = 22.0f * s;
  st.sawR = 150.0f * s;
  st.pickR = 35.0f * s;
  st.restThreshold = PhysicsWorld::pixelsPerMeter;
  st.wantLife = GameCode::life < 3;
  const float now = Time::time();
  forStageObjects(field_.engine().scene(), [&](GameObject& o) {
    if (o.destroyPending()) return;
    const Vec3 q = o.transform().position();
    if (auto* sp = o.getComponent<SpikePhysics>()) {
      st.spikes.push_back({q.x, q.y, sp->rb ? sp->rb->velocity().x : 0.0f});
    } else if (auto* pl = o.getComponent<PlatformPhysics>()) {
      if (pl->isSpike || static_cast<int>(st.boxes.size()) >= kMaxBoxes) return;
      Box b{q.x, q.y, 100.0f * s, 18.0f * s, kNever, false, q.y};
      // A gap to a wall narrower than the body wedges it: the model counts it as platform.
      float left = b.x - b.hw, right = b.x + b.hw;
      if (left < 2 * st.r + 1) left = 0;
      if (right > W - 2 * st.r - 1) right = W;
      b.x = (left + right) / 2;
      b.hw = (right - left) / 2;
      if (auto* br = o.getComponent<BreakablePlatformPhysics>()) {
        b.breakable = true;
        if (br->breaking) b.vanish = std::max(0.0f, br->lastUpdate + 1.0f - now);
      }
      st.boxes.push_back(b);
    } else if (o.getComponent<BladeScript>()) {
      const auto* saw = o.getComponent<CircleCollider2D>();
      st.saws.push_back({q.x + (saw ? saw->offset.x : 221.0f) * s, q.y});
    } else if (st.wantLife && o.getComponent<HealthCode>() && isLife(o)) {
      st.lives.push_back({q.x, q.y});
    }
  });
  // The force is applied every frame and spent by the next fixed step (50 a second).
  const float accel = std::fabs(SpikePhysics::speed) / 4.0f * 1.2f;
  const float sign = SpikePhysics::speed < 0 ? -1.0f : 1.0f;
  predictSpikes(st, GameCode::running ? accel : 0.0f, sign, -1, st.spikeX);
  // The next object comes when the newest one passes a sixth of the screen; if it may be a
  // spike, it turns the shared force half of the time.
  if (GameCode::running && st.rise > 0 && GameCode::spikeInterval >= 1 && !st.spikes.empty()) {
    const float lastY = PlatformPhysics::lastPlatform
                            ? PlatformPhysics::lastPlatform->transform().position().y
                            : 0.0f;
    const float due =
        std::max(0.0f, (static_cast<float>(static_cast<int>(H) / 6) - lastY) / st.rise);
    const int at = static_cast<int>(due / kDt) + 1;
    if (at < kFrames) predictSpikes(st, accel, sign, at, st.spikeAlt);
  }
  chainDrops(st);

  const Vec3 p = player.transform().position();
  const Vec2 v = player.rb ? player.rb->velocity() : Vec2{};
  const int pending = holding_ == Hold::Left ? -1 : holding_ == Hold::Right ? 1 : 0;
  const Body body{p.x, p.y, v.y, pending};

  // Landing points: on every platform below, just past its ends, and a few columns of air.
  std::vector<float> targets{p.x};
  for (const Box& b : st.boxes) {
    if (b.y > p.y + H * 0.05f || b.vanish < 0.3f) continue;
    for (float f : {-0.6f, 0.0f, 0.6f}) targets.push_back(b.x + f * b.hw);
    // Glancing off a corner brakes a fall without the full bounce.
    for (float f : {-1.0f, 1.0f}) targets.push_back(b.x + f * (b.hw + st.r * st.w.corner));
  }
  for (float f : {0.2f, 0.35f, 0.5f, 0.65f, 0.8f}) targets.push_back(W * f);
  for (float& x : targets) x = std::clamp(x, st.r, W - st.r);
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end(),
                            [&](float a, float b) { return b - a < 20.0f * s; }),
                targets.end());
  // Ways off the platform underfoot (the highest one below the body, also while it bounces),
  // for landings below it.
  std::vector<float> exits;
  const Box* under = nullptr;
  for (const Box& b : st.boxes)
    if (std::fabs(p.x - b.x) < b.hw + st.r && b.y < p.y && (!under || b.y > under->y)) under = &b;
  if (under) {
    for (float x1 : {under->x - under->hw - st.r - 2.0f, under->x + under->hw + st.r + 2.0f})
      if (x1 > st.r && x1 < W - st.r) exits.push_back(x1);
  }

  float best = std::numeric_limits<float>::max();
  Route choice{};
  // The best few of a full look, kept for the quick looks in between.
  struct Ranked {
    float cost;
    Route route;
  };
  std::vector<Ranked> ranked;
  auto consider = [&](Route r, float clock, float bias) {
    const float c = price(st, body, r, clock) + bias;
    if (full) ranked.push_back({c, r});
    if (c < best) {
      best = c;
      choice = r;
    }
  };
  if (full) {
    for (float wait : {0.0f, 0.25f, 0.6f, 1.0f}) {
      const float bias = wait * st.w.waitCost;
      for (float x2 : targets) {
        consider({wait, x2, x2, 2, now}, 0.0f, bias);
        for (float x1 : exits)
          if ((x1 < p.x) != (x2 < x1)) consider({wait, x1, x2, 1, now}, 0.0f, bias + 0.001f);
      }
    }
    const size_t keep = std::min(ranked.size(), kShortlist);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(keep), ranked.end(),
                      [](const Ranked& a, const Ranked& b) { return a.cost < b.cost; });
    shortlist_.clear();
    for (size_t i = 0; i < keep; ++i) shortlist_.push_back(ranked[i].route);
  } else {
    for (const Route& r : shortlist_) {
      consider(r, now - r.start, r.wait * st.w.waitCost);
      Route now0 = r;
      now0.wait = 0;
      now0.start = now;
      consider(now0, 0.0f, 0.0f);
    }
  }
  // The route under way keeps its clock, so a "wait, then go" is carried out.
  if (planned_) {
    const float c = price(st, body, route_, now - route_.start) - st.w.keepBonus;
    if (c < best) choice = route_;
  }
  return choice;
}

void Autoplay::steer() {
  GameCode* game = GameCode::game;
  if (!game) return;
  // The tutorial hint waits for a touch: tap the middle column, which steers nowhere.
  if (!GameCode::running && !gameOver()) {
    if (!tapped_) {
      const float W = static_cast<float>(field_.engine().width());
      const float H = static_cast<float>(field_.engine().height());
      field_.touchDown(std::floor(W / 2), H / 2);
      tapped_ = true;
      holding_ = Hold::Right;  // so that the next decision releases the tap
    } else {
      hold(Hold::None);
    }
    return;
  }
  tapped_ = false;
  PlayerPhysics* player = findPlayer();
  if (!player || player->isDying || !GameCode::running) {
    planned_ = false;
    hold(Hold::None);
    return;
  }
  const float now = Time::time();
  // A full look every other frame, a quick one at the best few routes in between.
  const bool full = ++sincePlan_ >= kFullEvery || !planned_;
  if (full) sincePlan_ = 0;
  route_ = decide(*player, full);
  planned_ = true;
  const int pending = holding_ == Hold::Left ? -1 : holding_ == Hold::Right ? 1 : 0;
  const int dir = routeTouch(route_, now - route_.start, player->transform().position().x, pending,
                             player->horizontalSpeed * kDt);
  hold(dir < 0 ? Hold::Left : dir > 0 ? Hold::Right : Hold::None);
}

void Autoplay::observe() {
  ++stats_.frames;
  const Scene& scene = field_.engine().scene();
  size_t live = 0;
  for (const auto& root : scene.roots()) {
    live += countTree(*root);
    if (root->tag != "Panel") continue;
    // New stage objects, in the order the stage holds them.
    for (const auto& child : root->children()) {
      GameObject& o = *child;
      if (seen_.count(o.instanceId())) continue;
      int kind = 0;
      if (o.getComponent<SpikePhysics>())
        kind = 3;
      else if (o.getComponent<BladeScript>())
        kind = 4;
      else if (o.getComponent<HealthCode>())
        kind = 5;
      else if (o.getComponent<PlatformPhysics>())
        kind = o.getComponent<BreakablePlatformPhysics>() ? 2 : 1;
      if (!kind) continue;
      seen_.emplace(o.instanceId(), o.ref());
      if (kind <= 2) ++stats_.platforms;
      if (kind == 3) ++stats_.spikes;
      if (kind == 4) ++stats_.blades;
      if (kind == 5) ++stats_.pickups;
      const int32_t rec[3] = {kind,
                              static_cast<int32_t>(std::lround(o.transform().position().x * 16)),
                              static_cast<int32_t>(stats_.frames)};
      stats_.spawnDigest = digestMix(stats_.spawnDigest, rec, sizeof rec);
    }
  }
  if (live > stats_.peakObjects) stats_.peakObjects = live;
  if (stats_.frames % 600 == 0) std::erase_if(seen_, [](const auto& e) { return !e.second; });
  if (GameCode::game) {
    PlayerPhysics* player = findPlayer();
    const bool dying = player && player->isDying;
    const int id = player ? player->instanceId() : 0;
    if (dying && !(playerWasDying_ && id == lastPlayer_)) ++stats_.deaths;
    playerWasDying_ = dying;
    lastPlayer_ = id;
  }
  stats_.score = GameCode::score;
}

bool Autoplay::frame() {
  steer();
  if (!field_.advance()) return false;
  observe();
  return true;
}

AutoplayStats playOneGame(Playfield& field, uint64_t seed, double maxSeconds) {
  Autoplay pilot(field, seed);
  const uint64_t maxFrames = static_cast<uint64_t>(maxSeconds * 60.0);
  while (!pilot.gameOver() && pilot.stats().frames < maxFrames)
    if (!pilot.frame()) break;
  return pilot.stats();
}

std::string summaryLine(const AutoplayStats& s) {
  char buf[360];
  std::snprintf(
      buf, sizeof buf,
      "seed=%llu score=%d deaths=%d platforms=%d spikes=%d blades=%d pickups=%d frames=%llu "
      "peak_objects=%zu stage=%016llx",
      static_cast<unsigned long long>(s.seed), s.score, s.deaths, s.platforms, s.spikes, s.blades,
      s.pickups, static_cast<unsigned long long>(s.frames), s.peakObjects,
      static_cast<unsigned long long>(s.spawnDigest));
  return buf;
}

}  // namespace pobo
