#pragma once
// A whole engine on test backends: fixed screen size and seed, manual frame clock, scripted
// touches, recording audio, no rendering. Tests and the headless autoplay use it.
#include <memory>
#include <string>

#include "headless/Playfield.h"
#include "headless/RecordingAudio.h"
#include "platform/Engine.h"
#include "platform/time/Clock.h"

namespace pobo {

struct HeadlessOptions {
  int width = 720;
  int height = 1280;
  uint64_t seed = 1;
};

class HeadlessWorld : public Playfield {
 public:
  explicit HeadlessWorld(HeadlessOptions options = {});
  ~HeadlessWorld() override;
  HeadlessWorld(const HeadlessWorld&) = delete;
  HeadlessWorld& operator=(const HeadlessWorld&) = delete;

  Engine& engine() override { return engine_; }
  Scene& scene() { return engine_.scene(); }
  RecordingAudio& audio() { return audio_; }

  // Loads a scene file (or text) with the engine's own components registered.
  void loadScene(const std::string& entryFile);
  void loadSceneText(const std::string& text, const std::string& name = "test.json");

  // Runs frames of dt seconds each (default 60 Hz).
  void step(int frames = 1, double dt = 1.0 / 60.0);
  bool advance() override {
    step(1);
    return true;
  }
  // Runs frames until seconds of engine time have passed.
  void runFor(double seconds, double dt = 1.0 / 60.0);

  // Scripted touches: each holds for the frames that follow until changed.
  void touchDown(float x, float y) override;  // Began this frame, Stationary after
  void touchMove(float x, float y) override;
  void touchUp() override;  // Ended for one frame, then no touch
  bool touching() const { return touching_; }
  void pressKey(Key key);  // down for the next frame only

 private:
  void beforeFrame();
  void afterFrame();
  Engine engine_;
  RecordingAudio audio_;
  bool touching_ = false;
  bool releasing_ = false;
  bool movedThisFrame_ = false;
  bool beganThisFrame_ = false;
  Vec2 touchPos_{};
  std::vector<Key> keys_;
};

}  // namespace pobo
