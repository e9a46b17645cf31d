// Recorded play: a game begins with the seed its record names and its own clock, so the frames
// and input recorded from then on replay it exactly.
#include <memory>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/BladeScript.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/GameCode.h"
#include "game/HealthCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/random/Random.h"
#include "platform/replay/StageDigest.h"
#include "platform/scene/Scene.h"
#include "screens/UI.h"

namespace pobo {
namespace {

StageDigest& digest() {
  static StageDigest d;
  return d;
}

// splitmix64: a run's own seeds, one a game, from the run's seed.
uint64_t mixSeed(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

int32_t GameCode::liveCashBand() {
  int32_t f = 25;
  if (FBHolder::myCash > 1500) f = 26;
  if (FBHolder::myCash > 4000 && FBHolder::invReward <= 0) f = 27;
  return f;
}

void GameCode::beginPlay(PlayKind kind) {
  Engine* engine = scene().engine();
  if (!engine) return;
  ReplayRecord header;
  header.kind = kind;
  ++playsBegun;
  header.seed = nextSeed != 0 ? nextSeed : mixSeed(engine->seed() ^ mixSeed(playsBegun));
  header.session = nextSession;
  nextSeed = 0;
  nextSession.clear();
  header.online = isOnline;
  header.cashBand = liveCashBand();
  header.reviveInterval = PlayerPhysics::reviveInterval;
  header.autopilot = autopilot;
  if (kind == PlayKind::OneVOne || kind == PlayKind::Tournament) header.stage = Multiplayer::spawns;
  beginPlayWith(header);
}

void GameCode::beginPlayWith(const ReplayRecord& header) {
  Engine* engine = scene().engine();
  if (!engine) return;
  Log::info("Game " + std::to_string(header.seed) + " begins");
  engine->beginPlay(header, [this, header] {
    // What the player and the device brought to this game.
    playOnline = header.online;
    playCashBand = header.cashBand;
    playAdReady = false;
    PlayerPhysics::reviveInterval = header.reviveInterval;
    tally = {};
    digest().reset();
    lastUpdate = 0;
    bladeInterval = Random::range(25, 39);
    bladeStart = bladeInterval * 4;
    spikeInterval = healthInterval = 0;
    resetStage(header.kind);
  });
}

void GameCode::resetStage(PlayKind kind) {
  const int W = Screen::width();
  const int H = Screen::height();
  Scene& s = scene();
  // The old objects go now, not at the end of the frame, so nothing of them moves or touches
  // in the game's first frame.
  std::vector<GameObject*> old;
  GameObject* body = nullptr;
  s.visit([&](GameObject& o) {
    const bool isBody = o.getComponent<PlayerPhysics>() != nullptr;
    if (!isBody && !o.getComponent<PlatformPhysics>() && !o.getComponent<HealthCode>() &&
        !o.getComponent<BladeScript>())
      return true;
    if (isBody && !body && !o.destroyPending()) body = &o;
    old.push_back(&o);
    return true;
  });
  // The scene's first body plays the first game itself; later games get a fresh copy.
  PlayerPhysics* first = body ? body->getComponent<PlayerPhysics>() : nullptr;
  const bool unplayed = first && !body->parent() && !first->played && !first->died &&
                        !first->isDying && !first->isGameOver;
  GameObject* fresh = unplayed ? body
                      : body   ? s.instantiate(*body, {0, 0, 0}, stagePanel())
                               : nullptr;
  for (GameObject* o : old)
    if (o != fresh) s.destroy(o);
  s.flushDestroys();
  gameItems.clear();
  PlatformPhysics::respawnPlatform = {};
  PlatformPhysics::lastPlatform = {};
  // The scene's opening pose, in shares of the screen.
  const float rows[] = {1216.0f / 1280, 896.0f / 1280, 576.0f / 1280, 256.0f / 1280};
  const float columns[] = {150.0f / 720, 360.0f / 720, 560.0f / 720, 250.0f / 720};
  GameObject* standOn = nullptr;
  for (int i = 0; i < 4; ++i) {
    GameObject* p = createStageObject(*platform, static_cast<float>(W) * columns[i],
                                      static_cast<float>(H) * rows[i]);
    if (auto* pp = p ? p->getComponent<PlatformPhysics>() : nullptr) pp->used = i < 3;
    if (i == 2) standOn = p;
  }
  if (fresh && standOn) {
    // Resting on the third platform's top, as a body placed for a new game rests.
    if (!unplayed) fresh->setActive(true);
    const float h = static_cast<float>(H);
    const float top = standOn->transform().size().y * (h / 1280.0f) / 2;
    float radius = fresh->transform().size().x / 2;
    if (auto* circle = fresh->getComponent<CircleCollider2D>(); circle && circle->radius > 0)
      radius = circle->radius;
    radius *= h / 2000.0f;
    const Vec3 q = standOn->transform().position();
    fresh->transform().setPosition(q.x, q.y + top + radius + 1.0f);
    PlatformPhysics::respawnPlatform = standOn->ref();
  }
  PlayerPhysics::invincible = kind == PlayKind::Single ? 0 : 3;
}

std::string GameCode::stageDigest() {
  return digest().hex();
}

void GameCode::noteStageObject(const GameObject& obj) {
  Engine* engine = Engine::current();
  const ReplayRecord* rec = engine ? engine->recording() : nullptr;
  if (!rec) return;
  const Vec3 at = obj.transform().position();
  digest().add(obj.tag + "/" + obj.name, at.x, at.y, rec->frames.size());
}

bool GameCode::reviveAdReady() {
  Engine* engine = scene().engine();
  if (replaying) return playAdReady;
  const bool ready = isRewardAdReady() && adInterval == 0;
  if (engine) engine->recordEvent({ReplayEvent::Type::AdReady, ready ? 1 : 0});
  return ready;
}

}  // namespace pobo
