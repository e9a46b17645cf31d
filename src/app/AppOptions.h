#pragma once
// Command-line options of pobo (settings of the cloud are in Settings).
#include <cstdint>
#include <string>

#include "platform/assets/AssetsFolder.h"

namespace pobo {

struct AppOptions {
  int width = 540;
  int height = 960;
  bool headless = false;
  bool autoplay = false;
  uint64_t seed = 1;       // --seed N; without it a fresh one per launch (clockSeed)
  bool seedGiven = false;  // --seed was on the command line
  bool ephemeral = false;  // --ephemeral: everything in memory, no data folder, no cloud
  double seconds = 600;
  std::string screenshotFile;  // --screenshot FILE
  int frames = 0;              // --frames N (with --screenshot)
  std::string language;        // --language NAME
  std::string sceneFile;       // --scene FILE (default: assets/scene/scene.json)
  std::string saveReplay;      // --save-replay FILE: each finished game's replay
  bool replayWorker = false;   // --replay-worker: replay games from stdin
  bool play = false;           // --play: straight into a single-player game (first touch given)
  std::string showAd;          // --show-ad KIND: interstitial or reward, once it has loaded
  std::string showReward;      // --show-reward gems:N, cash:N (award panel) or day:N (daily)
  int32_t matchStake = 0;      // --match STAKE: a headless 1v1 match at this stake (0: none)
  double leaveAfter = -1;      // --leave-after S: leave the 1v1 game S seconds in (< 0: stay)
  bool rematch = false;        // --rematch: one rematch after the first result
  bool help = false;
  bool version = false;
};

// A seed for a launch without --seed: from the OS's random source and the clock, so every
// launch deals another game. Small enough to type back after --seed.
uint64_t clockSeed();

// The log line that lets any game be replayed: "Seed N (replay with --seed N)".
void logSeed(const AppOptions& options);

}  // namespace pobo
