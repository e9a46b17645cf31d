#include "platform/Engine.h"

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
      physics_(std::make_unique<PhysicsWorld>()),
      scene_(std::make_unique<Scene>(this)),
      previous_(g_current) {
  Random::seed(config.seed);
  g_current = this;
}

Engine::~Engine() {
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
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(postMutex_);
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
}

void Engine::setFocus(bool focused) {
  scene_->sendApplicationFocus(focused);
}

void Engine::frame(double dt) {
  g_current = this;
  ++frames_;  // frame numbers count from 1; between frames it is the last frame's number
  if (dt < 0 || paused_) dt = 0;
  if (paused_) input_.touches.clear();
  time_ += dt;
  delta_ = static_cast<float>(dt);
  drainPosted();
  scene_->runStarts();

  accumulator_ += dt;
  int steps = 0;
  constexpr double step = Time::fixedDeltaTime;
  // A small tolerance so that 0.04 s makes two steps despite rounding.
  while (accumulator_ + 1e-9 >= step && steps < Time::maxFixedStepsPerFrame) {
    fixedTime_ += step;
    physics_->step(static_cast<float>(step));
    scene_->runFixedUpdate();
    accumulator_ -= step;
    ++steps;
  }
  // A long frame does not build a debt of steps for the frames after it.
  if (steps == Time::maxFixedStepsPerFrame && accumulator_ > step) accumulator_ = 0;
  fixedStepsLastFrame_ = steps;

  scene_->runUpdate();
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
