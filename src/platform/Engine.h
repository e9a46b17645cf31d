#pragma once
// One running game: scene, physics, time, screen, input, audio and the main-thread queue.
// The driver (desktop window or headless test) sets the input and calls frame(dt) once per
// frame; frame() runs, in order: posted main-thread work, starts, fixed steps (physics then
// fixedUpdate, 0.02 s each as the elapsed time needs, at most 5), update, routines, delayed
// calls, end-of-frame routines, deferred destroys. Main thread only, except post().
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/input/Input.h"
#include "platform/replay/ReplayRecord.h"
#include "platform/scene/Scene.h"

namespace pobo {

class AudioBackend;
class PhysicsWorld;

struct EngineConfig {
  int width = 720;
  int height = 1280;
  uint64_t seed = 1;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine the static accessors (Time, Screen, Input) read. Set by the constructor.
  static Engine* current();
  void makeCurrent();

  Scene& scene() { return *scene_; }
  PhysicsWorld& physics() { return *physics_; }
  InputState& input() { return input_; }
  const InputState& input() const { return input_; }
  AudioBackend* audio() const { return audio_; }
  void setAudio(AudioBackend* audio) { audio_ = audio; }  // not owned

  // The run's seed (the engine's configuration).
  uint64_t seed() const { return seed_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void setScreenSize(int w, int h) {
    width_ = w;
    height_ = h;
  }

  // One frame of dt seconds, taken in whole microseconds (what a replay stores).
  void frame(double dt);
  void frameMicros(int64_t dtMicros);
  double time() const { return static_cast<double>(timeMicros_) / 1e6; }
  // Seconds since the current game began (since the start before any game): what play reads,
  // so that a game plays the same whenever in the run it began.
  double playTime() const { return static_cast<double>(timeMicros_ - playEpochMicros_) / 1e6; }

  // A game begins at the start of the next frame: the play clock and the fixed steps start
  // again from 0, the game's random source takes the record's seed, `reset` puts the stage in
  // its opening state, and from then on every frame is recorded into `header`'s frames.
  void beginPlay(ReplayRecord header, std::function<void()> reset);
  // The game being recorded, or null.
  ReplayRecord* recording() { return recording_ ? &*recording_ : nullptr; }
  // An outside event of the current frame (no-op when nothing is recorded).
  void recordEvent(ReplayEvent event);
  // Ends the recording and hands it over.
  std::optional<ReplayRecord> endPlay();
  // Called at the start of each frame after the posted work ran, before anything else of the
  // frame reads the game's conditions (the game samples or applies them here).
  void setFrameStartHook(std::function<void()> hook) { frameStartHook_ = std::move(hook); }
  // Time of the fixed step running now (or of the last one): 0.02 s per step taken.
  double fixedTime() const { return fixedTime_; }
  float deltaTime() const { return delta_; }
  uint64_t frameCount() const { return frames_; }
  int fixedStepsLastFrame() const { return fixedStepsLastFrame_; }

  // Runs fn on the main thread at the start of the next frame. Any thread.
  void post(std::function<void()> fn);
  // Runs every posted call now (main thread).
  void drainPosted();

  void setFocus(bool focused);

  // A paused engine stands still: engine time, fixed steps and physics stop, frames see no
  // touches (clicks and keys still arrive) and forces added meanwhile are dropped; posted
  // work, starts, updates and routines waiting for a frame go on, so menus keep working.
  void setPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }

 private:
  void startPendingPlay();
  int width_, height_;
  uint64_t seed_;
  int64_t timeMicros_ = 0;
  int64_t playEpochMicros_ = 0;
  double fixedTime_ = 0;
  float delta_ = 0;
  int64_t accumulatorMicros_ = 0;
  std::optional<ReplayRecord> recording_;
  std::optional<ReplayRecord> pendingPlay_;
  std::function<void()> pendingReset_;
  std::function<void()> frameStartHook_;
  uint64_t frames_ = 0;
  int fixedStepsLastFrame_ = 0;
  bool paused_ = false;
  InputState input_;
  AudioBackend* audio_ = nullptr;
  std::unique_ptr<PhysicsWorld> physics_;  // outlives the scene's bodies
  std::unique_ptr<Scene> scene_;
  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;
  Engine* previous_;
};

}  // namespace pobo
