#pragma once
// An autopilot for the single-player game on the headless backends: it steers with scripted
// touches the way a player would (first tap ends the tutorial hint, then hold left or right),
// and records what happened. The headless runner, the whole-game tests and the benchmark all
// play with it. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/scene/GameObject.h"

namespace pobo {

class HeadlessWorld;
class PlayerPhysics;

struct AutoplayStats {
  uint64_t seed = 0;
  int score = 0;
  int deaths = 0;
  int platforms = 0;  // platforms and breakable platforms created
  int spikes = 0;
  int blades = 0;
  int pickups = 0;
  uint64_t frames = 0;
  size_t peakObjects = 0;
  uint64_t spawnDigest = 0;  // kind and position of every stage object, in order of creation
};

class Autoplay {
 public:
  explicit Autoplay(HeadlessWorld& world, uint64_t seed = 0);

  // Chooses the touch for the coming frame.
  void steer();
  // Looks at the stage after a frame: new objects, deaths, the peak object count.
  void observe();
  // steer, one frame, observe.
  void frame();
  // The game-over panel is showing.
  bool gameOver() const;
  const AutoplayStats& stats() const { return stats_; }

 private:
  enum class Hold { None, Left, Right };
  // Hold `first` until t1 seconds after `start`, then `then` (-1 left, 0 none, 1 right).
  struct Plan {
    int first = 0, then = 0;
    float t1 = 0, start = 0;
  };
  void hold(Hold h);
  Plan decide(const PlayerPhysics& player) const;

  HeadlessWorld& world_;
  AutoplayStats stats_;
  Hold holding_ = Hold::None;
  bool tapped_ = false;
  Plan plan_{};
  bool planned_ = false;
  int sincePlan_ = 0;
  std::map<int, ObjRef> seen_;  // stage objects counted, while they live
  int lastPlayer_ = 0;
  bool playerWasDying_ = false;
};

// Plays until the game is over or maxSeconds of game time have passed, at 60 frames a second.
AutoplayStats playOneGame(HeadlessWorld& world, uint64_t seed, double maxSeconds);

// The one summary line of a game.
std::string summaryLine(const AutoplayStats& s);

// FNV-1a step for digests.
uint64_t digestMix(uint64_t h, const void* data, size_t n);

}  // namespace pobo
