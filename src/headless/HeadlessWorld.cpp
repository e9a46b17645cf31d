/*
 * Turns scripted touches and keys into engine input, one frame at a time. The touch calls only set
 * flags and a position; step builds the frame's input from them, runs the engine, then clears what
 * lasts a single frame. A touch therefore has to be scripted before the step that should see it.
 */
#include "headless/HeadlessWorld.h"

#include "platform/scene/EngineComponents.h"
#include "platform/scene/SceneLoader.h"

namespace pobo {

HeadlessWorld::HeadlessWorld(HeadlessOptions o) : engine_({o.width, o.height, o.seed}) {
  engine_.setAudio(&audio_);
  registerEngineComponents();
}

HeadlessWorld::~HeadlessWorld() {
  // audio_ is declared after engine_ and so destroyed first; the engine has to let go of it here.
  engine_.setAudio(nullptr);
}

void HeadlessWorld::loadScene(const std::string& entryFile) {
  engine_.makeCurrent();
  SceneLoader::load(engine_.scene(), entryFile);
}

void HeadlessWorld::loadSceneText(const std::string& text, const std::string& name) {
  engine_.makeCurrent();
  SceneLoader::loadText(engine_.scene(), text, name);
}

void HeadlessWorld::beforeFrame() {
  auto& in = engine_.input();
  in.touches.clear();
  if (touching_) {
    // Began wins: a down and a move before the same step arrive as one Began at the moved
    // position.
    TouchPhase phase = beganThisFrame_   ? TouchPhase::Began
                       : movedThisFrame_ ? TouchPhase::Moved
                                         : TouchPhase::Stationary;
    in.touches.push_back({0, touchPos_, phase});
  } else if (releasing_) {
    in.touches.push_back({0, touchPos_, TouchPhase::Ended});
  }
  in.keysDown = keys_;
}

void HeadlessWorld::afterFrame() {
  beganThisFrame_ = false;
  movedThisFrame_ = false;
  releasing_ = false;
  keys_.clear();
}

void HeadlessWorld::step(int frames, double dt) {
  for (int i = 0; i < frames; ++i) {
    beforeFrame();
    engine_.frame(dt);
    afterFrame();
  }
}

void HeadlessWorld::runFor(double seconds, double dt) {
  // The small margin keeps rounding in the summed time from adding an extra frame.
  double end = engine_.time() + seconds - 1e-9;
  while (engine_.time() < end) step(1, dt);
}

void HeadlessWorld::touchDown(float x, float y) {
  touching_ = true;
  beganThisFrame_ = true;
  touchPos_ = {x, y};
}

void HeadlessWorld::touchMove(float x, float y) {
  if (!touching_) return touchDown(x, y);
  movedThisFrame_ = true;
  touchPos_ = {x, y};
}

void HeadlessWorld::touchUp() {
  // Without a step between down and up, the game sees Ended with no Began before it.
  if (!touching_) return;
  touching_ = false;
  releasing_ = true;
}

void HeadlessWorld::pressKey(Key key) {
  keys_.push_back(key);
}

}  // namespace pobo
