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
#include "headless/HeadlessWorld.h"
#include "platform/physics/Physics2D.h"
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

Autoplay::Autoplay(HeadlessWorld& world, uint64_t seed) : world_(world) {
  stats_.seed = seed;
  stats_.spawnDigest = 14695981039346656037ull;
}

bool Autoplay::gameOver() const {
  GameCode* game = GameCode::game;
  return game && game->gameOverPanel && game->gameOverPanel->activeInHierarchy();
}

void Autoplay::hold(Hold h) {
  const float W = static_cast<float>(world_.engine().width());
  const float H = static_cast<float>(world_.engine().height());
  if (h == holding_) return;
  holding_ = h;
  if (h == Hold::None)
    world_.touchUp();
  else
    world_.touchMove(h == Hold::Left ? W * 0.2f : W * 0.8f, H * 0.3f);
}

namespace {

// What the pilot knows of the stage, for a short look ahead.
struct Slab {
  float x, y, halfW, halfH;
  float vanishAt;  // seconds from now (a breaking platform), or a large number
};
struct Hazard {
  float x, y, vx, halfW, halfH;  // a box; a blade is a box around its saw
};

// The pilot plans with a livelier bounce than the scene's (0.5): it then keeps clear of rebounds
// that the corners of platforms make higher than a flat landing would.
constexpr float kModelBounce = 0.7f;

struct Model {
  float W, H, g, rise, radius, sideSpeed, bounce;
  std::vector<Slab> slabs;
  std::vector<Hazard> hazards;
};

// Cost of holding `first` for t1 seconds and then `then` until the horizon.
float simulate(const Model& m, Vec2 pos, Vec2 vel, int first, int then, float t1, int current) {
  constexpr float dt = 1.0f / 60.0f;
  constexpr float horizon = 2.0f;
  const float top = 0.969f * m.H, bottom = 0.031f * m.H;
  float x = pos.x, y = pos.y, vy = vel.y;
  float minGap = 1e9f;
  float heightCost = 0;
  int steps = 0;
  for (float t = 0; t < horizon; t += dt) {
    // The touch of the coming frame moves the body one frame later.
    const int dir = t < dt ? current : t < t1 ? first : then;
    x += static_cast<float>(dir) * m.sideSpeed * dt;
    x = std::clamp(x, m.radius, m.W - m.radius);
    const float oldBottom = y - m.radius - m.rise * t;  // in the stage's rising frame
    vy -= m.g * dt;
    y += vy * dt;
    const float newBottom = y - m.radius - m.rise * (t + dt);
    for (const Slab& s : m.slabs) {
      if (t >= s.vanishAt) continue;
      const float slabTop = s.y + s.halfH;  // rising frame: fixed
      if (std::fabs(x - s.x) < s.halfW + m.radius * 0.3f && oldBottom >= slabTop - 2 &&
          newBottom < slabTop) {
        const float rel = vy - m.rise;
        y = slabTop + m.radius + m.rise * (t + dt);
        vy = m.rise + (rel < -100.0f ? -m.bounce * rel : 0.0f);
      }
    }
    if (y + m.radius > top || y - m.radius < bottom) return 1000.0f + (horizon - t) * 100.0f;
    for (const Hazard& h : m.hazards) {
      const float hx = h.x + h.vx * t, hy = h.y + m.rise * t;
      const float gx = std::fabs(x - hx) - h.halfW - m.radius;
      const float gy = std::fabs(y - hy) - h.halfH - m.radius;
      const float gap = std::max(gx, gy);
      if (gap < 0) return 1000.0f + (horizon - t) * 100.0f;
      minGap = std::min(minGap, gap);
    }
    // Stay in the lower middle of the screen: high up, a rebound reaches the top spikes.
    const float over = std::max(0.0f, y - 0.6f * m.H) / m.H;
    heightCost += std::fabs(y - 0.4f * m.H) / m.H + over * 6.0f;
    ++steps;
  }
  float cost = heightCost / static_cast<float>(std::max(steps, 1)) * 4.0f;
  if (minGap < 0.08f * m.H) cost += (0.08f * m.H - minGap) / m.H * 10.0f;
  if (first != 0) cost += 0.01f;
  if (first != current) cost += 0.05f;
  return cost;
}

}  // namespace

Autoplay::Plan Autoplay::decide(const PlayerPhysics& player) const {
  const float W = static_cast<float>(world_.engine().width());
  const float H = static_cast<float>(world_.engine().height());
  const float s = H / 1280.0f;
  Model m{W,
          H,
          9.81f * H / 9.0f,
          GameCode::running ? PlatformPhysics::speed : 0.0f,
          80.0f * H / 2000.0f,
          player.horizontalSpeed,
          kModelBounce,
          {},
          {}};
  Scene& scene = world_.scene();
  const float now = Time::time();
  for (PlatformPhysics* pl : scene.findComponents<PlatformPhysics>()) {
    if (pl->isSpike || pl->gameObject().destroyPending()) continue;
    const Vec3 q = pl->transform().position();
    float vanish = 1e9f;
    if (auto* br = pl->getComponent<BreakablePlatformPhysics>())
      vanish = br->breaking ? std::max(0.0f, br->lastUpdate + 1.0f - now) : 0.6f;
    m.slabs.push_back({q.x, q.y, 100.0f * s, 18.0f * s, vanish});
  }
  for (SpikePhysics* sp : scene.findComponents<SpikePhysics>()) {
    const Vec3 q = sp->transform().position();
    m.hazards.push_back({q.x, q.y, sp->rb ? sp->rb->velocity().x : 0.0f, 75.0f * s, 28.0f * s});
  }
  for (BladeScript* b : scene.findComponents<BladeScript>()) {
    const Vec3 q = b->transform().position();
    m.hazards.push_back({q.x + 221.0f * s, q.y, 0.0f, 150.0f * s, 150.0f * s});
  }
  const Vec3 p = player.transform().position();
  const Vec2 v = player.rb ? player.rb->velocity() : Vec2{};
  const int current = holding_ == Hold::Left ? -1 : holding_ == Hold::Right ? 1 : 0;
  float best = std::numeric_limits<float>::max();
  Plan choice{};
  for (float t1 : {0.1f, 0.25f, 0.45f, 0.8f})
    for (int first = -1; first <= 1; ++first)
      for (int then = -1; then <= 1; ++then) {
        const float c = simulate(m, {p.x, p.y}, v, first, then, t1, current);
        if (c < best - 1e-4f) {
          best = c;
          choice = {first, then, t1, now};
        }
      }
  // Going on with the plan under way keeps its clock, so a "wait, then go" is carried out.
  if (planned_ && now - plan_.start < plan_.t1) {
    const float left = plan_.t1 - (now - plan_.start);
    const float c = simulate(m, {p.x, p.y}, v, plan_.first, plan_.then, left, current) - 0.02f;
    if (c < best) choice = plan_;
  }
  return choice;
}

void Autoplay::steer() {
  GameCode* game = GameCode::game;
  if (!game) return;
  // The tutorial hint waits for a touch: tap the middle column, which steers nowhere.
  if (!GameCode::running && !gameOver()) {
    if (!tapped_) {
      const float W = static_cast<float>(world_.engine().width());
      const float H = static_cast<float>(world_.engine().height());
      world_.touchDown(std::floor(W / 2), H / 2);
      tapped_ = true;
      holding_ = Hold::Right;  // so that the next decision releases the tap
    } else {
      hold(Hold::None);
    }
    return;
  }
  tapped_ = false;
  PlayerPhysics* player = game->playerBody();
  if (!player || player->isDying || !GameCode::running) {
    planned_ = false;
    hold(Hold::None);
    return;
  }
  // Re-plan a few times a second and follow the plan in between, so that it is carried out.
  const float now = Time::time();
  if (++sincePlan_ >= 4 || !planned_) {
    plan_ = decide(*player);
    planned_ = true;
    sincePlan_ = 0;
  }
  const int dir = now - plan_.start < plan_.t1 ? plan_.first : plan_.then;
  hold(dir < 0 ? Hold::Left : dir > 0 ? Hold::Right : Hold::None);
}

void Autoplay::observe() {
  ++stats_.frames;
  Scene& scene = world_.scene();
  size_t live = 0;
  scene.visit([&](GameObject& o) {
    ++live;
    auto kindOf = [&]() -> int {
      if (o.getComponent<SpikePhysics>()) return 3;
      if (o.getComponent<BladeScript>()) return 4;
      if (o.getComponent<HealthCode>()) return 5;
      if (o.getComponent<PlatformPhysics>())
        return o.getComponent<BreakablePlatformPhysics>() ? 2 : 1;
      return 0;
    };
    if (o.parent() && o.parent()->tag == "Panel" && !seen_.count(o.instanceId())) {
      int kind = kindOf();
      if (kind) {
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
    return true;
  });
  if (live > stats_.peakObjects) stats_.peakObjects = live;
  if (stats_.frames % 600 == 0) std::erase_if(seen_, [](const auto& e) { return !e.second; });
  if (GameCode* game = GameCode::game) {
    PlayerPhysics* player = game->playerBody();
    bool dying = player && player->isDying;
    int id = player ? player->instanceId() : 0;
    if (dying && !(playerWasDying_ && id == lastPlayer_)) ++stats_.deaths;
    playerWasDying_ = dying;
    lastPlayer_ = id;
  }
  stats_.score = GameCode::score;
}

void Autoplay::frame() {
  steer();
  world_.step(1);
  observe();
}

AutoplayStats playOneGame(HeadlessWorld& world, uint64_t seed, double maxSeconds) {
  Autoplay pilot(world, seed);
  const uint64_t maxFrames = static_cast<uint64_t>(maxSeconds * 60.0);
  while (!pilot.gameOver() && pilot.stats().frames < maxFrames) pilot.frame();
  return pilot.stats();
}

std::string summaryLine(const AutoplayStats& s) {
  char buf[320];
  std::snprintf(
      buf, sizeof buf,
      "seed=%llu score=%d deaths=%d platforms=%d spikes=%d blades=%d pickups=%d frames=%llu "
      "peak_objects=%zu",
      static_cast<unsigned long long>(s.seed), s.score, s.deaths, s.platforms, s.spikes, s.blades,
      s.pickups, static_cast<unsigned long long>(s.frames), s.peakObjects);
  return buf;
}

}  // namespace pobo
