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
  });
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
