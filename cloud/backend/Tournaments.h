#pragma once
// The tournament backend's rules over its tables: players and their backend balances (in
// hundredths), sign-in tokens (stored as digests), tournaments with their stage, entries,
// settlement and a ledger of every balance change. Every operation runs inside the caller's
// transaction and throws Refusal to refuse; the caller then rolls the whole request back.
// The rules hold without the store's write lock too (conditional updates and keys), so an
// engine with concurrent writers keeps them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

constexpr int64_t kTournamentMillis = 48LL * 3600 * 1000;  // from start to settlement
constexpr int kMinPlayers = 2;
constexpr int kMaxPlayers = 100;
constexpr int64_t kMaxEntryFee = 100000000;  // hundredths
constexpr int kMaxNameLength = 40;           // characters
constexpr int kPageSize = 50;
constexpr int64_t kScoreSlackSeconds = 5;  // network and start-up time around a game
constexpr int64_t kListedAfterSettlementMillis = 7LL * 24 * 3600 * 1000;
// Tournaments one player may have open at once (created, not yet ended): enough for a few
// running side by side, too few for one player to fill everyone's first page.
constexpr int kMaxOpenPerCreator = 5;

// An answer other than success: the HTTP status and the message the player's log shows.
struct Refusal {
  int status;
  std::string message;
};

struct Profile {
  std::string uid, firstName, lastName, email, photoUrl;
  int64_t balance = 0, wins = 0, losses = 0, draws = 0, highestScore = 0;
};

struct TournamentView {
  std::string id, name, creator;
  int64_t entryFee = 0, startMs = 0;
  int64_t players = 0, limit = 0, submitted = 0;
  bool settled = false;
  // The asking player's state in it.
  bool registered = false, started = false, submittedByMe = false;
  std::vector<std::string> winners;  // names, once settled
};

struct SearchFilter {
  // Part of the name, any letter case, % and _ taken as themselves; "" for any name.
  std::string name;
  bool on = false;
  int64_t minFee = 0, maxFee = 0;          // whole currency units
  int64_t minPlayers = 0, maxPlayers = 0;  // 0: unlimited
};

struct SearchPage {
  std::vector<TournamentView> items;
  int64_t total = 0;
  int page = 0;
};

struct PlayerView {
  std::string uid, firstName, lastName, photoUrl, email;
  std::optional<int64_t> score;
  int64_t position = 0;
  int64_t prize = 0;
  bool winner = false;
};

class Tournaments {
 public:
  explicit Tournaments(SqlTransaction& tx) : tx_(tx) {}

  static void createSchema(SqlTransaction& tx);

  // Players and tokens.
  void signIn(const Profile& who, int64_t nowMs);
  std::string issueToken(const std::string& uid, int64_t nowMs, int64_t lifetimeMs);
  enum class TokenState { Valid, Expired, Unknown };
  TokenState checkToken(const std::string& token, int64_t nowMs, std::string& uid);
  std::optional<Profile> profile(const std::string& uid);
  // The operator's credit (a payment); returns the new balance. Refuses unknown players.
  int64_t credit(const std::string& uid, int64_t amount, int64_t nowMs);

  // Tournaments. Refuses a player who has kMaxOpenPerCreator of their own open (players ask
  // through the backend; the operator's own creations are not counted against anyone).
  void requireCreationRoom(const std::string& uid, int64_t nowMs);
  // The id of the new one.
  std::string create(const std::string& uid, const std::string& name, int64_t entryFee,
                     int64_t maxPlayers, int64_t nowMs);
  SearchPage search(const std::string& uid, const SearchFilter& filter, int page, int64_t nowMs);
  void join(const std::string& uid, const std::string& id, int64_t nowMs);
  // Records the start of this player's game; the stage's JSON array text.
  std::string init(const std::string& uid, const std::string& id, int64_t nowMs);
  void submit(const std::string& uid, const std::string& id, int64_t score, int64_t nowMs);
  // Everyone who joined, best first, with places (equal scores share a place).
  std::vector<PlayerView> players(const std::string& id);
  std::optional<TournamentView> find(const std::string& id, const std::string& uid);
  std::vector<TournamentView> all();

  // True when a tournament waits to be settled.
  bool anyDue(int64_t nowMs);
  // Settles every tournament whose time is up; returns how many it settled.
  int settleDue(int64_t nowMs);
  // Pays the pool out once: to the best score (equal best scores share it, the odd
  // hundredths to the earliest entrants), or back to every entrant when nobody submitted.
  // False when it was settled before.
  bool settle(const std::string& id, int64_t nowMs);

 private:
  void move(const std::string& uid, int64_t amount, const std::string& reason,
            const std::string& tournament, int64_t nowMs);
  TournamentView tournamentOf(const SqlRow& row, size_t stateColumn);
  SqlTransaction& tx_;
};

}  // namespace pobo::cloud::backend
