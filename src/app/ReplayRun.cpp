/*
 * Replays a recorded single-player game on a new headless world, and saves or summarises the last
 * finished game. replayGame clears the class-wide state, loads the scene, opens the game screen,
 * hands the record to the game and then feeds it one recorded frame at a time. The totals of a
 * replay and of a live game are read from the same static fields of GameCode, so their lines can
 * be compared directly. Those fields hold one game only: read them before another game starts or
 * the state is reset.
 */
#include "app/ReplayRun.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "account/Multiplayer.h"
#include "app/AppOptions.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "game/GameCode.h"
#include "headless/HeadlessWorld.h"
#include "platform/assets/AssetsFolder.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// Puts the class-wide state back however the replay ends.
struct CleanSlate {
  // The memory store keeps the replay from reading or changing the player's saved preferences.
  CleanSlate() {
    resetClassWideState();
    Strings::clear();
    Prefs::setStore(std::make_shared<MemoryPrefsStore>());
  }
  // Runs on every return from replayGame once the slate exists. The slate is declared before the
  // world, so the world is destroyed first and cannot touch the state after this reset.
  ~CleanSlate() {
    resetClassWideState();
    GameCode::replaying = false;
    Prefs::setStore(nullptr);
  }
};

// Events are posted to the engine instead of being carried out here. The values are copied into
// the posted work, but the engine is held by reference and must outlive it. Other event types are
// ignored.
void applyEvent(Engine& engine, const ReplayEvent& e) {
  switch (e.type) {
    case ReplayEvent::Type::Focus:
      engine.post([&engine, on = e.value != 0] { engine.setFocus(on); });
      break;
    case ReplayEvent::Type::Revive:
      engine.post([] {
        if (GameCode* game = GameCode::game) game->revive();
      });
      break;
    case ReplayEvent::Type::AdReady:
      engine.post([on = e.value != 0] { GameCode::playAdReady = on; });
      break;
    default:
      break;
  }
}

// What the game that just ended earned, as the class-wide state holds it.
ReplayOutcome totalsOfLastGame() {
  // Sets ok without checking anything, so call it only after a game has ended. The caller fills in
  // frames and seconds.
  ReplayOutcome o;
  o.ok = true;
  o.score = GameCode::score;
  o.gems = GameCode::tally.gems;
  o.cash = GameCode::tally.cash;
  o.livesLost = GameCode::tally.livesLost;
  o.revives = GameCode::tally.revives;
  o.stageDigest = GameCode::lastStageDigest;
  return o;
}

}  // namespace

ReplayOutcome replayGame(const ReplayRecord& record, const std::string& sceneFile) {
  ReplayOutcome out;
  if (record.engineVersion != kEngineVersion) {
    out.error = "the replay is of engine version " + std::to_string(record.engineVersion) +
                ", this server plays version " + std::to_string(kEngineVersion);
    return out;
  }
  if (record.kind != PlayKind::Single && record.kind != PlayKind::Restart) {
    out.error = "shared-stage games are not replayed yet";
    return out;
  }
  CleanSlate slate;
  // A function-local static registers the components once per process, however many games are
  // replayed.
  static const bool registered = [] {
    registerGameComponents();
    return true;
  }();
  (void)registered;
  // Size and seed come from the record, not from this machine's options.
  HeadlessWorld world({record.width, record.height, record.seed});
  const std::string scene =
      sceneFile.empty() ? (std::filesystem::path(assetsFolder()) / "scene" / "scene.json").string()
                        : sceneFile;
  try {
    world.loadScene(scene);
  } catch (const std::exception& e) {
    out.error = std::string("the game's scene did not load: ") + e.what();
    return out;
  }
  startGameScene(world.scene(), AppOptions{});
  Engine& engine = world.engine();
  if (!enterSinglePlayer(engine)) {
    out.error = "the game screen did not open";
    return out;
  }
  GameCode* game = GameCode::game;
  UI* ui = Multiplayer::ui;
  if (!game || !ui) {
    out.error = "the scene has no game";
    return out;
  }
  GameCode::replaying = true;
  if (record.kind == PlayKind::Restart) {
    // The game-over panel's restart: the hint is gone and the stage runs at once.
    ui->tutorialPanel->setActive(false);
    GameCode::running = true;
    game->resetElements();
  }
  game->beginPlayWith(record);
  for (const ReplayFrame& f : record.frames) {
    // Not tested before the first frame, so recording may still be off when the loop starts. If
    // the game stops recording during frame 100 of 120, the next pass refuses the replay with
    // frames at 100.
    if (!engine.recording() && out.frames > 0) {
      out.error = "the game ended before its replay did";
      return out;
    }
    // Input and events must be in place before the frame runs, and the frame lasts as long as the
    // recorded one did.
    engine.input().touches = f.touches;
    engine.input().keysDown = f.keys;
    for (const ReplayEvent& e : f.events) applyEvent(engine, e);
    engine.frameMicros(f.dtMicros);
    ++out.frames;
  }
  // Together with the test in the loop this demands that game and record end on the same frame.
  if (engine.recording()) {
    out.error = "the replay ends before its game does";
    return out;
  }
  // The assignment below replaces the whole outcome, so the frame count is kept aside.
  const uint64_t frames = out.frames;
  out = totalsOfLastGame();
  out.frames = frames;
  out.seconds = record.seconds();
  return out;
}

bool saveLastReplay(const std::string& path) {
  static uint64_t saved = 0;
  if (!GameCode::lastReplay || GameCode::playsEnded == saved) return false;
  // Marked before the write, so a failed write is not tried again for the same game.
  saved = GameCode::playsEnded;
  const std::string bytes = encodeReplay(*GameCode::lastReplay);
  FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) std::fclose(f);
  if (!ok) {
    Log::error("The replay could not be written to " + path);
    return false;
  }
  std::printf("replay: %s\n", outcomeLine(lastGameOutcome()).c_str());
  std::fflush(stdout);
  return true;
}

std::string outcomeLine(const ReplayOutcome& o) {
  return "score=" + std::to_string(o.score) + " gems=" + std::to_string(o.gems) +
         " cash=" + std::to_string(o.cash) + " lives=" + std::to_string(o.livesLost) +
         " revives=" + std::to_string(o.revives) + " stage=" + o.stageDigest +
         " frames=" + std::to_string(o.frames);
}

ReplayOutcome lastGameOutcome() {
  if (!GameCode::lastReplay) {
    ReplayOutcome o;
    o.error = "no game has finished";
    return o;
  }
  // The length comes from the record itself, as no replay loop has counted the frames here.
  ReplayOutcome o = totalsOfLastGame();
  o.frames = GameCode::lastReplay->frames.size();
  o.seconds = GameCode::lastReplay->seconds();
  return o;
}

}  // namespace pobo
