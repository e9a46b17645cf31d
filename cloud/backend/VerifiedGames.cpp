/*
 * Keeps two SQL tables, one of opened sessions and one of settled games, and decides what a
 * replayed game is worth. open stores a session with a fresh seed; settle later checks a replay's
 * verdict against that row and the client's totals, and passes its result to record, whether it
 * passed or not. recent reads the results back. All of them work through the one transaction the
 * object was given and none commits it, so a session's claim and its game's record stand or fall
 * together.
 */
#include "cloud/backend/VerifiedGames.h"

#include <cmath>

#include "cloud/SecureRandom.h"

namespace pobo::cloud::backend {
namespace {

// Running these again on an existing database changes nothing, so a column added here does not
// reach a table that already exists. The index serves recent's newest-first list for one uid.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS game_sessions (id TEXT PRIMARY KEY, uid TEXT NOT NULL, "
    "seed TEXT NOT NULL, opened_ms INTEGER NOT NULL, claimed INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS verified_games (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uid TEXT NOT NULL, session TEXT NOT NULL, verified INTEGER NOT NULL, reason TEXT NOT NULL, "
    "score INTEGER NOT NULL, gems INTEGER NOT NULL, cash INTEGER NOT NULL, lives INTEGER NOT "
    "NULL, stage TEXT NOT NULL, millis INTEGER NOT NULL, autopilot INTEGER NOT NULL, "
    "pays_cash INTEGER NOT NULL, at_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS verified_games_by_uid ON verified_games (uid, id)",
};

}  // namespace

void VerifiedGames::createSchema(SqlTransaction& tx) {
  for (const char* sql : kSchema) tx.exec(sql);
}

// The row leaves out claimed, which starts at its default 0. A seed of 0 is drawn again.
GameSession VerifiedGames::open(const std::string& uid, int64_t nowMs) {
  GameSession s;
  s.id = randomHex(16);
  // Seeds travel as text: they use all 64 bits.
  do s.seed = randomSeed();
  while (s.seed == 0);
  s.openedMs = nowMs;
  tx_.exec("INSERT INTO game_sessions (id, uid, seed, opened_ms) VALUES ($1, $2, $3, $4)",
           {s.id, uid, std::to_string(s.seed), nowMs});
  return s;
}

// Fills in the new row's id and returns the record. Seconds are stored as rounded milliseconds:
// 12.3456 becomes 12346 and reads back as 12.346.
GameRecord VerifiedGames::record(GameRecord g) {
  tx_.exec(
      "INSERT INTO verified_games (uid, session, verified, reason, score, gems, cash, lives, "
      "stage, millis, autopilot, pays_cash, at_ms) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
      "$10, $11, $12, $13)",
      {g.uid, g.session, int64_t{g.verified}, g.reason, g.score, g.gems, g.cash, g.lives, g.stage,
       static_cast<int64_t>(std::llround(g.seconds * 1000)), int64_t{g.autopilot},
       int64_t{g.paysCash}, g.atMs});
  // This must directly follow the insert: last_insert_rowid names the connection's latest insert,
  // whatever its table.
  g.id = tx_.query("SELECT last_insert_rowid()").at(0).integer(0);
  return g;
}

// The checks run in order and the first that fails gives the reason.
GameRecord VerifiedGames::settle(const std::string& uid, const ReplayVerdict& v,
                                 const ClaimedTotals& claimed, int64_t nowMs) {
  GameRecord g;
  g.uid = uid;
  g.session = v.session;
  g.atMs = nowMs;
  g.score = v.score;
  g.gems = v.gems;
  g.cash = v.cash;
  g.lives = v.lives;
  g.stage = v.stage;
  g.seconds = v.seconds;
  g.autopilot = v.autopilot;
  // Captures g by reference, so a refused game is recorded with the replay's totals, while
  // paysCash and entersBoard keep their default false.
  auto refuse = [&](const std::string& why) {
    g.verified = false;
    g.reason = why;
    return record(g);
  };
  if (!v.ok) return refuse(v.error);
  // A total the client left out is not compared.
  if ((claimed.score && *claimed.score != v.score) || (claimed.gems && *claimed.gems != v.gems) ||
      (claimed.cash && *claimed.cash != v.cash) || (claimed.stage && *claimed.stage != v.stage))
    return refuse("The game's totals differ from its replay");
  if (!v.session.empty()) {
    auto rows = tx_.query("SELECT uid, seed, opened_ms, claimed FROM game_sessions WHERE id = $1",
                          {v.session});
    // Another player's session gets the same answer as one that does not exist.
    if (rows.empty() || rows[0].text(0) != uid) return refuse("The game's session is unknown");
    if (rows[0].integer(3) != 0) return refuse("The game's session was claimed already");
    if (rows[0].text(1) != std::to_string(v.seed))
      return refuse("The game was not played on its session's seed");
    // A session open for 60000 ms accepts a replay of up to 65 s.
    const int64_t openMs = nowMs - rows[0].integer(2);
    if (v.seconds * 1000 > static_cast<double>(openMs + kSessionSlackMs))
      return refuse("The game is longer than its session has been open");
    // Comes after every check, so a refused game leaves its session unclaimed.
    tx_.exec("UPDATE game_sessions SET claimed = 1 WHERE id = $1", {v.session});
  }
  g.verified = true;
  g.paysCash = !v.session.empty() && !v.autopilot;
  g.entersBoard = g.paysCash;
  return record(g);
}

std::vector<GameRecord> VerifiedGames::recent(const std::string& uid, int limit) {
  // The loop below reads columns by position: both lists must keep the same order.
  const char* all =
      "SELECT id, uid, session, verified, reason, score, gems, cash, lives, stage, millis, "
      "autopilot, pays_cash, at_ms FROM verified_games ORDER BY id DESC LIMIT $1";
  const char* one =
      "SELECT id, uid, session, verified, reason, score, gems, cash, lives, stage, millis, "
      "autopilot, pays_cash, at_ms FROM verified_games WHERE uid = $2 ORDER BY id DESC LIMIT $1";
  auto rows =
      uid.empty() ? tx_.query(all, {int64_t{limit}}) : tx_.query(one, {int64_t{limit}, uid});
  std::vector<GameRecord> out;
  for (const auto& r : rows) {
    GameRecord g;
    g.id = r.integer(0);
    g.uid = r.text(1);
    g.session = r.text(2);
    g.verified = r.integer(3) != 0;
    g.reason = r.text(4);
    g.score = r.integer(5);
    g.gems = r.integer(6);
    g.cash = r.integer(7);
    g.lives = r.integer(8);
    g.stage = r.text(9);
    g.seconds = static_cast<double>(r.integer(10)) / 1000;
    g.autopilot = r.integer(11) != 0;
    g.paysCash = r.integer(12) != 0;
    g.entersBoard = g.paysCash;
    g.atMs = r.integer(13);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace pobo::cloud::backend
