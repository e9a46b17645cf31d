/*
 * Advances one game frame by frame and answers the static Time, Screen and Input calls from the
 * engine g_current points at. A frame first applies a requested play start, then records its
 * input, then moves the clock and runs the scene's phases. Time is summed in whole microseconds,
 * so feeding the same values from a play's start gives the same number of fixed steps. Only the
 * posted-work queue is locked; the rest relies on one thread.
 */
#include "platform/Engine.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/PhysicsWorld.h"
#include "platform/random/Random.h"
#include "platform/time/Time.h"

namespace pobo {
namespace {
Engine* g_current = nullptr;
}

Engine::Engine(EngineConfig config)
    : width_(config.width),
      height_(config.height),
      seed_(config.seed),
      physics_(std::make_unique<PhysicsWorld>()),
      scene_(std::make_unique<Scene>(this)),
      previous_(g_current) {
  Random::seed(config.seed);
  Random::seedMenu(config.seed);
  g_current = this;
}

Engine::~Engine() {
  // The scene goes first because its bodies live in the physics world; g_current changes last, so
  // teardown can still read this engine's time.
  scene_.reset();
  physics_.reset();
  if (g_current == this) g_current = previous_;
}

Engine* Engine::current() {
  return g_current;
}

void Engine::makeCurrent() {
  g_current = this;
}

void Engine::post(std::function<void()> fn) {
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(fn));
}

void Engine::drainPosted() {
  // Swapping the queue out lets the calls run without the lock, so one may post() again without
  // deadlock; what it posts waits for the next drain.
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(postMutex_);
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
}

void Engine::setFocus(bool focused) {
  recordEvent({ReplayEvent::Type::Focus, focused ? 1 : 0});
  scene_->sendApplicationFocus(focused);
}

void Engine::beginPlay(ReplayRecord header, std::function<void()> reset) {
  header.frames.clear();
  header.engineVersion = kEngineVersion;
  header.width = width_;
  header.height = height_;
  pendingPlay_ = std::move(header);
  pendingReset_ = std::move(reset);
}

void Engine::startPendingPlay() {
  recording_ = std::move(pendingPlay_);
  // A moved-from optional still holds a value, so without this reset every later frame would start
  // the play again.
  pendingPlay_.reset();
  playEpochMicros_ = timeMicros_;
  accumulatorMicros_ = 0;
  Random::seed(recording_->seed);
  if (auto reset = std::move(pendingReset_)) reset();
  pendingReset_ = nullptr;
}

void Engine::recordEvent(ReplayEvent event) {
  // Events attach to the newest recorded frame, so one that comes before the first frame is
  // dropped.
  if (recording_ && !recording_->frames.empty()) recording_->frames.back().events.push_back(event);
}

std::optional<ReplayRecord> Engine::endPlay() {
  auto out = std::move(recording_);
  recording_.reset();
  return out;
}

void Engine::frame(double dt) {
  frameMicros(dt > 0 ? static_cast<int64_t>(std::llround(dt * 1e6)) : 0);
}

void Engine::frameMicros(int64_t dtMicros) {
  g_current = this;
  ++frames_;  // frame numbers count from 1; between frames it is the last frame's number
  if (pendingPlay_) startPendingPlay();
  // Recorded before the pause rules below change dtMicros and the touches, so the record keeps
  // what the driver gave.
  if (recording_) {
    ReplayFrame f;
    f.dtMicros = static_cast<uint32_t>(std::clamp<int64_t>(dtMicros, 0, 10'000'000));
    f.touches = input_.touches;
    f.keys = input_.keysDown;
    recording_->frames.push_back(std::move(f));
  }
  if (dtMicros < 0 || paused_) dtMicros = 0;
  if (paused_) input_.touches.clear();
  timeMicros_ += dtMicros;
  delta_ = static_cast<float>(static_cast<double>(dtMicros) / 1e6);
  drainPosted();
  if (frameStartHook_) frameStartHook_();
  scene_->runStarts();

  accumulatorMicros_ += dtMicros;
  int steps = 0;
  constexpr int64_t step = 20'000;  // Time::fixedDeltaTime in microseconds
  // At 16667 microseconds a frame, the first takes no step; the second reaches 33334, takes one
  // and carries 13334 over. With a limit of 5 steps, a 110000 frame keeps its remaining 10000,
  // while a 130000 frame loses its 30000.
  while (accumulatorMicros_ >= step && steps < Time::maxFixedStepsPerFrame) {
    fixedTime_ += Time::fixedDeltaTime;
    physics_->step(Time::fixedDeltaTime);
    scene_->runFixedUpdate();
    accumulatorMicros_ -= step;
    ++steps;
  }
  // A long frame does not build a debt of steps for the frames after it.
  if (steps == Time::maxFixedStepsPerFrame && accumulatorMicros_ > step) accumulatorMicros_ = 0;
  fixedStepsLastFrame_ = steps;

  scene_->runUpdate();
  // No time passes while paused, so forces would otherwise pile up and act together at the first
  // step after resuming.
  if (paused_) physics_->clearForces();
  scene_->resumeRoutines();
  scene_->runDelayedCalls();
  scene_->resumeEndOfFrame();
  scene_->flushDestroys();
}

// ---- static accessors ----

float Time::time() {
  return g_current ? static_cast<float>(g_current->time()) : 0.0f;
}
float Time::playTime() {
  return g_current ? static_cast<float>(g_current->playTime()) : 0.0f;
}
double Time::fixedTime() {
  return g_current ? g_current->fixedTime() : 0.0;
}
double Time::timeAsDouble() {
  return g_current ? g_current->time() : 0.0;
}
float Time::deltaTime() {
  return g_current ? g_current->deltaTime() : 0.0f;
}
bool Time::paused() {
  return g_current && g_current->paused();
}
void Time::setPaused(bool paused) {
  if (g_current) g_current->setPaused(paused);
}
uint64_t Time::frameCount() {
  return g_current ? g_current->frameCount() : 0;
}
int Screen::width() {
  // Without an engine the size falls back to EngineConfig's defaults.
  return g_current ? g_current->width() : 720;
}
int Screen::height() {
  return g_current ? g_current->height() : 1280;
}

int Input::touchCount() {
  return g_current ? static_cast<int>(g_current->input().touches.size()) : 0;
}
Touch Input::getTouch(int index) {
  if (!g_current || index < 0 || index >= touchCount()) return {};
  return g_current->input().touches[static_cast<size_t>(index)];
}
bool Input::getKeyDown(Key key) {
  if (!g_current) return false;
  for (Key k : g_current->input().keysDown)
    if (k == key) return true;
  return false;
}
void Input::setSteering(bool steering) {
  if (g_current) g_current->input().steering = steering;
}
bool Input::steering() {
  return g_current && g_current->input().steering;
}

}  // namespace pobo
