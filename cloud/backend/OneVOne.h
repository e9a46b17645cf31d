#pragma once
// One-against-one matches for a stake: a two-place competition whose entry is the stake plus a
// 10% fee from each player's backend balance and whose prize is twice the stake to the higher
// score (equal scores: each gets the stake back, the fees are kept).
//   Waiting   the host (first to arrive) waits for an opponent of the same stake and game
//   Paired    the client joined; both mark themselves ready
//   Playing   both were ready; the start time is set and scores are measured from it
//   Finished  decided: both scores in, or a player left (silent for the leave time-out)
//   Cancelled before the start, by a player or because one was silent; entries refunded
// A player has at most one open (Waiting, Paired, Playing) match; asking again gives it back.
// Every request of a member counts as a sign of life, so a waiting host keeps its match with
// the same heartbeat ("alive") as a player in a game. Like Tournaments, every operation runs in
// the caller's transaction and throws Refusal; the rules hold without the store's write lock
// too (conditional updates and a unique key on a player's open entry).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

constexpr int64_t kDefaultLeaveTimeoutMs = 15000;

struct MatchHalf {
  std::string uid, name, photoUrl;
  bool ready = false;
  bool submitted = false;
  std::optional<int64_t> score;  // the submitted score, else the latest reported one
  int64_t lastSeenMs = 0;
};

struct MatchView {
  std::string id, gameId, state, rematchOf;
  int64_t stake = 0, fee = 0;  // hundredths
  int64_t createdMs = 0;
  std::optional<int64_t> startMs;
  MatchHalf host;
  std::optional<MatchHalf> client;
  std::string winner;  // "" undecided, a uid, or "draw"

  // The asking player's role: "Host", "Client", or "" for a non-member.
  std::string roleOf(const std::string& uid) const;
  std::vector<const MatchHalf*> halves() const;
};

class OneVOne {
 public:
  OneVOne(SqlTransaction& tx, int64_t leaveTimeoutMs) : tx_(tx), leaveTimeoutMs_(leaveTimeoutMs) {}

  static void createSchema(SqlTransaction& tx);

  // A match's live record in the database: matches/<gameId>/<id>.
  struct RecordKey {
    std::string gameId, id;
    int64_t endedMs = 0;  // 0 while open
  };
  // The matches `uid` entered that are open or ended after `sinceMs` (their live records may
  // still hold the player's half).
  static std::vector<RecordKey> recordsOf(SqlTransaction& tx, const std::string& uid,
                                          int64_t sinceMs);
  // Matches that finished or were cancelled in [fromMs, toMs), oldest first, at most `limit`.
  static std::vector<RecordKey> endedBetween(SqlTransaction& tx, int64_t fromMs, int64_t toMs,
                                             int64_t limit);
  // "pobo": letters, digits, '-' and '_', at most 40 (it names a database node).
  static bool validGameId(const std::string& gameId);

  // Enters a match (debiting stake + fee) or gives back the caller's open one.
  MatchView pair(const std::string& uid, int64_t stake, const std::string& gameId,
                 const std::string& rematchOf, int64_t nowMs);
  MatchView get(const std::string& uid, const std::string& id, int64_t nowMs);
  MatchView ready(const std::string& uid, const std::string& id, int64_t nowMs);
  MatchView alive(const std::string& uid, const std::string& id, int64_t score, int64_t nowMs);
  MatchView submit(const std::string& uid, const std::string& id, int64_t score, int64_t nowMs);
  MatchView cancel(const std::string& uid, const std::string& id, int64_t nowMs);

  std::optional<MatchView> find(const std::string& id);
  // Newest first.
  std::vector<MatchView> all();

  // True when an open match has a silent player.
  bool anyDue(int64_t nowMs);
  // Settles the matches with silent players; returns how many it settled.
  int settleDue(int64_t nowMs);

 private:
  MatchView member(const std::string& uid, const std::string& id, int64_t nowMs);
  void touch(const std::string& uid, const std::string& id, int64_t nowMs);
  void checkPlausible(const MatchView& m, int64_t score, int64_t nowMs);
  bool settleIfDue(const std::string& id, int64_t nowMs);
  void decideOnScores(const MatchView& m, int64_t nowMs);
  void finish(const MatchView& m, const std::string& winner, int64_t nowMs);
  void cancelMatch(const MatchView& m, int64_t nowMs);
  void move(const std::string& uid, int64_t amount, const char* reason, const std::string& id,
            int64_t nowMs);
  SqlTransaction& tx_;
  int64_t leaveTimeoutMs_;
};

}  // namespace pobo::cloud::backend
