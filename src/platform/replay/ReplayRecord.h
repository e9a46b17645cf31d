#pragma once
// What decides one game, as the engine received it: the engine's version, the seed (or the
// shared stage), the screen size, what the game knew of the player when it began, and every
// frame's length in whole microseconds with that frame's touches, keys and the few outside
// events (focus, a revive the server paid for, the game's online state and cash band). A
// replay through the same engine plays the same game.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/Input.h"

namespace pobo {

// Raised whenever play could change: a server replays only games of its own version.
constexpr uint32_t kEngineVersion = 1;

enum class PlayKind : uint8_t { Single = 0, Restart = 1, OneVOne = 2, Tournament = 3 };

// Something from outside the frame's input, applied before the frame runs.
struct ReplayEvent {
  enum class Type : uint8_t { Focus = 0, Revive = 1, Online = 2, CashBand = 3, AdReady = 4 };
  Type type = Type::Focus;
  int32_t value = 0;
  friend bool operator==(const ReplayEvent&, const ReplayEvent&) = default;
};

struct ReplayFrame {
  uint32_t dtMicros = 0;
  std::vector<Touch> touches;
  std::vector<Key> keys;
  std::vector<ReplayEvent> events;
};

struct ReplayRecord {
  uint32_t engineVersion = kEngineVersion;
  PlayKind kind = PlayKind::Single;
  uint64_t seed = 0;
  std::string session;  // the server's session or match id; empty for a game played offline
  std::string stage;    // the shared stage's text of a match or tournament
  int32_t width = 720;
  int32_t height = 1280;
  // What the game knew when it began.
  bool online = false;
  int32_t cashBand = 25;
  bool adReady = false;
  int32_t reviveInterval = 0;
  bool autopilot = false;
  std::vector<ReplayFrame> frames;

  // Seconds of engine time the frames cover.
  double seconds() const;
};

// Compact form: a little-endian varint stream, deflated.
std::string encodeReplay(const ReplayRecord& record);
// Nullopt with a reason for anything malformed, truncated or beyond the size bounds.
std::optional<ReplayRecord> decodeReplay(const std::string& bytes, std::string& error);

// Bounds a replay must keep, per minute of play.
constexpr uint32_t kMaxFramesPerSecond = 250;
constexpr uint32_t kMaxTouchesPerFrame = 10;
constexpr uint32_t kMaxKeysPerFrame = 16;
constexpr uint32_t kMaxEventsPerFrame = 8;
constexpr uint64_t kMaxReplayMinutes = 120;

}  // namespace pobo
