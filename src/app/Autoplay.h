#pragma once
// An autopilot for the single-player game: it steers with touches the way a player would
// (first tap ends the tutorial hint, then hold left or right), and records what happened. The
// headless runner, the window's --autoplay, the whole-game tests and the benchmark all play
// with it, on any Playfield. Main thread only.
//
// How it steers: the whole stage rises at one speed, so seen from the stage only the player
// falls and the spikes slide. A few times a second the pilot reads the stage and tries a set of
// routes (wait, walk to a point, then to a landing point) on a small model of the body (gravity,
// the half-strength bounce, platforms that give way), and keeps the one that stays clear of the
// hazards and lowest on the screen, where the most time is left before the top spikes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/scene/GameObject.h"

namespace pobo {

class Playfield;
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
  explicit Autoplay(Playfield& field, uint64_t seed = 0);
  ~Autoplay();
  Autoplay(const Autoplay&) = delete;
  Autoplay& operator=(const Autoplay&) = delete;

  // Chooses the touch for the coming frame.
  void steer();
  // Looks at the stage after a frame: new objects, deaths, the peak object count.
  void observe();
  // steer, one frame, observe; false once the playfield's run is over.
  bool frame();
  // The game-over panel is showing.
  bool gameOver() const;
  const AutoplayStats& stats() const { return stats_; }

  // A route: stand still for `wait` seconds, walk to x1 (when `leg` starts at 1), then to x2
  // and stay there. Times count from `start` (engine seconds).
  struct Route {
    float wait = 0;
    float x1 = 0, x2 = 0;
    int leg = 2;
    float start = 0;
  };

 private:
  enum class Hold { None, Left, Right };
  void hold(Hold h);
  // Picks the route for now: a full look tries every route, a quick one only the best few of
  // the last full look (going on, or starting now).
  Route decide(const PlayerPhysics& player, bool full);
  // The live player body, found among the stage's objects (cheaper than a scene walk).
  PlayerPhysics* findPlayer() const;

  Playfield& field_;
  AutoplayStats stats_;
  Hold holding_ = Hold::None;
  bool tapped_ = false;
  Route route_{};
  std::vector<Route> shortlist_;
  bool planned_ = false;
  int sincePlan_ = 0;
  std::map<int, ObjRef> seen_;  // stage objects counted, while they live
  int lastPlayer_ = 0;
  bool playerWasDying_ = false;
};

// Plays until the game is over or maxSeconds of game time have passed, at 60 frames a second.
AutoplayStats playOneGame(Playfield& field, uint64_t seed, double maxSeconds);

// The one summary line of a game; stage= is the digest of every stage object's kind, place
// and time, so two lines with the same stage= saw the same stage.
std::string summaryLine(const AutoplayStats& s);

// FNV-1a step for digests.
uint64_t digestMix(uint64_t h, const void* data, size_t n);

}  // namespace pobo
