#pragma once
// Games the backend has replayed: the sessions it opened (each names the seed of one game) and
// every verdict, verified or refused, with its totals. A session is claimed once; a replay
// longer than the time its session was open, or of another seed, is refused. A game played
// offline (no session) chose its own seed, and a player could try seeds until one pays: it
// pays gems but no cash tokens and enters no board. The game's own autopilot pays nothing.
// One instance per transaction, like Tournaments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ReplayVerifier.h"
#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

struct GameSession {
  std::string id;
  uint64_t seed = 0;
  int64_t openedMs = 0;
};

// What the client said its game earned, when it says so.
struct ClaimedTotals {
  std::optional<int64_t> score, gems, cash;
  std::optional<std::string> stage;
};

struct GameRecord {
  int64_t id = 0;
  std::string uid;
  std::string session;
  bool verified = false;
  std::string reason;  // why a refused game was refused
  int64_t score = 0, gems = 0, cash = 0, lives = 0;
  std::string stage;
  double seconds = 0;
  bool autopilot = false;
  bool paysCash = false;     // a verified game on a server session, not the autopilot's
  bool entersBoard = false;  // the same rule
  int64_t atMs = 0;
};

class VerifiedGames {
 public:
  explicit VerifiedGames(SqlTransaction& tx) : tx_(tx) {}
  static void createSchema(SqlTransaction& tx);

  GameSession open(const std::string& uid, int64_t nowMs);
  // Judges a replay's verdict against its session and the claim, and records it either way.
  GameRecord settle(const std::string& uid, const ReplayVerdict& verdict,
                    const ClaimedTotals& claimed, int64_t nowMs);
  // The newest first; every player's when uid is empty.
  std::vector<GameRecord> recent(const std::string& uid, int limit);

 private:
  GameRecord record(GameRecord g);
  SqlTransaction& tx_;
};

// Slack between the server's clock and the game's frames: the session is opened a little
// before the first frame, and the answer takes a little time to arrive.
constexpr int64_t kSessionSlackMs = 5000;

}  // namespace pobo::cloud::backend
