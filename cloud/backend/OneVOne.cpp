/*
 * Runs staked matches between two players as rows in two tables, one for the match and one for
 * each player's entry. pair takes the money and creates or joins a match, ready starts it, alive
 * and submit report scores, and finish or cancelMatch close it and pay out. Calls by a member pass
 * through member, which first settles a match whose player has gone silent and then renews the
 * caller's sign of life. State changes that move money are conditional updates, and only the call
 * that changed the row goes on to pay. settleDue does the same settling for matches nobody asks
 * about.
 */
#include "cloud/backend/OneVOne.h"

#include <cctype>

#include "cloud/SecureRandom.h"
#include "cloud/backend/DueSweep.h"
#include "cloud/backend/Ledger.h"
#include "cloud/backend/Tournaments.h"
#include "wire/BackendMessages.h"

namespace pobo::cloud::backend {
namespace {

// Each statement is IF NOT EXISTS, so createSchema can be run again on a filled database. For the
// same reason, editing a column here does not change a table that already exists.
const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS backend_matches(id TEXT PRIMARY KEY, game_id TEXT NOT NULL, "
    "stake BIGINT NOT NULL, fee BIGINT NOT NULL, state TEXT NOT NULL, host TEXT NOT NULL, "
    "client TEXT, rematch_of TEXT NOT NULL DEFAULT '', created_ms BIGINT NOT NULL, "
    "start_ms BIGINT, ended_ms BIGINT, winner TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS backend_matches_waiting ON backend_matches(state, game_id, stake, "
    "rematch_of, created_ms)",
    // `paid`: stake + fee taken at entry. `active`: 1 while the match is open; a player has one
    // open entry at most. `alive_score`: the latest score a heartbeat reported.
    "CREATE TABLE IF NOT EXISTS backend_match_entries(match_id TEXT NOT NULL, uid TEXT NOT NULL, "
    "role TEXT NOT NULL, joined_ms BIGINT NOT NULL, paid BIGINT NOT NULL, "
    "active BIGINT NOT NULL DEFAULT 1, ready BIGINT NOT NULL DEFAULT 0, score BIGINT, "
    "submitted_ms BIGINT, alive_score BIGINT, last_seen_ms BIGINT NOT NULL, "
    "outcome TEXT NOT NULL DEFAULT '', PRIMARY KEY (match_id, uid))",
    "CREATE UNIQUE INDEX IF NOT EXISTS backend_match_entries_open ON backend_match_entries(uid) "
    "WHERE active = 1",
    "CREATE INDEX IF NOT EXISTS backend_match_entries_silent ON backend_match_entries(active, "
    "last_seen_ms)",
    "CREATE INDEX IF NOT EXISTS backend_match_entries_uid ON backend_match_entries(uid)",
    "CREATE INDEX IF NOT EXISTS backend_matches_ended ON backend_matches(ended_ms)",
};

// The remaining states, Finished and Cancelled, are final: no update in this class leads out of
// them.
bool isOpen(const std::string& state) {
  return state == "Waiting" || state == "Paired" || state == "Playing";
}

std::string displayName(const std::string& first, const std::string& last) {
  if (first.empty()) return last;
  if (last.empty()) return first;
  return first + " " + last;
}

}  // namespace

std::string MatchView::roleOf(const std::string& uid) const {
  if (host.uid == uid) return "Host";
  if (client && client->uid == uid) return "Client";
  return "";
}

// The pointers lead into this MatchView, host first, so they hold only while the view lives and is
// not reassigned.
std::vector<const MatchHalf*> MatchView::halves() const {
  std::vector<const MatchHalf*> out{&host};
  if (client) out.push_back(&*client);
  return out;
}

void OneVOne::createSchema(SqlTransaction& tx) {
  for (const char* sql : kSchema) tx.exec(sql);
}

bool OneVOne::validGameId(const std::string& gameId) {
  if (gameId.empty() || gameId.size() > 40) return false;
  for (char c : gameId)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

// Builds the view from the match row and its entry rows; the client half comes from an entry, not
// from the client column. The join to backend_users means that an entry without a user row does
// not appear.
std::optional<MatchView> OneVOne::find(const std::string& id) {
  auto rows = tx_.query(
      "SELECT id, game_id, stake, fee, state, rematch_of, created_ms, start_ms, winner "
      "FROM backend_matches WHERE id = $1",
      {id});
  if (rows.empty()) return std::nullopt;
  const SqlRow& r = rows[0];
  MatchView m;
  m.id = r.text(0);
  m.gameId = r.text(1);
  m.stake = r.integer(2);
  m.fee = r.integer(3);
  m.state = r.text(4);
  m.rematchOf = r.text(5);
  m.createdMs = r.integer(6);
  if (!r.isNull(7)) m.startMs = r.integer(7);
  m.winner = r.text(8);
  for (const SqlRow& e :
       tx_.query("SELECT e.uid, e.role, e.ready, e.score, e.alive_score, e.last_seen_ms, "
                 "u.first_name, u.last_name, u.photo_url FROM backend_match_entries e "
                 "JOIN backend_users u ON u.uid = e.uid WHERE e.match_id = $1",
                 {id})) {
    MatchHalf h;
    h.uid = e.text(0);
    h.ready = e.integer(2) != 0;
    // A non-null score column is what marks a submission. Until then the latest heartbeat score
    // stands in, and with neither the score stays empty.
    h.submitted = !e.isNull(3);
    if (h.submitted)
      h.score = e.integer(3);
    else if (!e.isNull(4))
      h.score = e.integer(4);
    h.lastSeenMs = e.integer(5);
    h.name = displayName(e.text(6), e.text(7));
    h.photoUrl = e.text(8);
    if (e.text(1) == "Host")
      m.host = std::move(h);
    else
      m.client = std::move(h);
  }
  return m;
}

// A match still open has a null ended_ms and is returned whatever sinceMs is.
std::vector<OneVOne::RecordKey> OneVOne::recordsOf(SqlTransaction& tx, const std::string& uid,
                                                   int64_t sinceMs) {
  std::vector<RecordKey> out;
  for (const SqlRow& row :
       tx.query("SELECT m.game_id, m.id, m.ended_ms FROM backend_match_entries e JOIN "
                "backend_matches m ON m.id = e.match_id WHERE e.uid = $1 AND (m.ended_ms IS NULL "
                "OR m.ended_ms >= $2)",
                {uid, sinceMs}))
    out.push_back({row.text(0), row.text(1), row.integer(2)});
  return out;
}

// The start counts and the end does not, so neighbouring windows that share a bound do not return
// the same match twice.
std::vector<OneVOne::RecordKey> OneVOne::endedBetween(SqlTransaction& tx, int64_t fromMs,
                                                      int64_t toMs, int64_t limit) {
  std::vector<RecordKey> out;
  for (const SqlRow& row :
       tx.query("SELECT game_id, id, ended_ms FROM backend_matches WHERE ended_ms >= $1 AND "
                "ended_ms < $2 AND state IN ('Finished', 'Cancelled') ORDER BY ended_ms LIMIT $3",
                {fromMs, toMs, limit}))
    out.push_back({row.text(0), row.text(1), row.integer(2)});
  return out;
}

// Runs a full find for every match, which costs two more queries per row.
std::vector<MatchView> OneVOne::all() {
  std::vector<MatchView> out;
  for (const SqlRow& row :
       tx_.query("SELECT id FROM backend_matches ORDER BY created_ms DESC, id DESC"))
    if (auto m = find(row.text(0))) out.push_back(std::move(*m));
  return out;
}

// An amount of zero writes no ledger line.
void OneVOne::move(const std::string& uid, int64_t amount, const char* reason,
                   const std::string& id, int64_t nowMs) {
  if (amount != 0) moveBalance(tx_, uid, amount, reason, id, nowMs);
}

// Only an active entry is renewed, so requests after the end leave last_seen_ms as it was.
void OneVOne::touch(const std::string& uid, const std::string& id, int64_t nowMs) {
  tx_.exec(
      "UPDATE backend_match_entries SET last_seen_ms = $3 WHERE match_id = $1 AND uid = $2 "
      "AND active = 1",
      {id, uid, nowMs});
}

// Works in a fixed order: check the input, give back an open match, check the rematch, join or
// create a match, take the money, then write the entry. An open match is returned even if its
// stake or game differs from the one asked for.
MatchView OneVOne::pair(const std::string& uid, int64_t stake, const std::string& gameId,
                        const std::string& rematchOf, int64_t nowMs) {
  if (stake < 1 || stake > kMaxEntryFee) throw Refusal{400, "The stake is out of range"};
  if (!validGameId(gameId)) throw Refusal{400, "\"gameID\" must name a game"};
  // A retry, or a player still in a match, gets that match back: nothing is taken twice.
  auto mine =
      tx_.query("SELECT match_id FROM backend_match_entries WHERE uid = $1 AND active = 1", {uid});
  if (!mine.empty()) {
    touch(uid, mine[0].text(0), nowMs);
    return *find(mine[0].text(0));
  }
  std::string other;  // a rematch pairs only with the other player of the finished match
  if (!rematchOf.empty()) {
    auto previous = find(rematchOf);
    // An unknown match and one the caller did not play in get the same 404.
    if (!previous || previous->roleOf(uid).empty()) throw Refusal{404, "Match not found"};
    if (previous->state != "Finished" || !previous->client)
      throw Refusal{409, "Only a finished match can be played again"};
    other = previous->host.uid == uid ? previous->client->uid : previous->host.uid;
  }
  // Computed from the stake for host and client alike. The search below demands an equal stake, so
  // both pay the same fee.
  const int64_t fee = matchFee(stake);
  std::string id;
  // rematch_of must be equal, and it is empty for an ordinary match, so a player looking for any
  // opponent never lands in somebody's rematch. An empty $5 accepts any host, and the longest
  // waiting match comes first.
  auto waiting = tx_.query(
      "SELECT id FROM backend_matches WHERE state = 'Waiting' AND game_id = $1 AND stake = $2 "
      "AND rematch_of = $3 AND host <> $4 AND ($5 = '' OR host = $5) "
      "ORDER BY created_ms, id LIMIT 1",
      {gameId, stake, rematchOf, uid, other});
  std::string role = "Host";
  // The update repeats the Waiting condition and reports how many rows changed. If another player
  // took the place after the query, the count is 0 and the caller becomes the host of a new match
  // instead.
  if (!waiting.empty() && tx_.exec("UPDATE backend_matches SET client = $2, state = 'Paired' "
                                   "WHERE id = $1 AND state = 'Waiting' AND client IS NULL",
                                   {waiting[0].text(0), uid}) == 1) {
    id = waiting[0].text(0);
    role = "Client";
  } else {
    id = randomHex();
    tx_.exec(
        "INSERT INTO backend_matches(id, game_id, stake, fee, state, host, rematch_of, "
        "created_ms) VALUES($1, $2, $3, $4, 'Waiting', $5, $6, $7)",
        {id, gameId, stake, fee, uid, rematchOf, nowMs});
  }
  // Either refusal rolls the whole entry back, the match row with it.
  if (!takeBalance(tx_, uid, stake, "stake", id, nowMs) ||
      (fee > 0 && !takeBalance(tx_, uid, fee, "fee", id, nowMs)))
    throw Refusal{402, "Your balance is below the stake and its fee"};
  // paid keeps the full sum taken, which cancelMatch later gives back. If a second request of the
  // same player got here at the same time, the unique index on active entries rejects its row.
  tx_.exec(
      "INSERT INTO backend_match_entries(match_id, uid, role, joined_ms, paid, active, "
      "last_seen_ms) VALUES($1, $2, $3, $4, $5, 1, $4)",
      {id, uid, role, nowMs, stake + fee});
  return *find(id);
}

// Closes the match if a player has been silent for the time-out, and returns whether it did. With
// a time-out of 15000, a player last seen at 100000 is silent from 115000 on. One who has
// submitted is never counted as silent, since nothing more is expected from them.
bool OneVOne::settleIfDue(const std::string& id, int64_t nowMs) {
  auto m = find(id);
  if (!m || !isOpen(m->state)) return false;
  std::vector<const MatchHalf*> silent;
  for (const MatchHalf* h : m->halves())
    if (!h->submitted && nowMs - h->lastSeenMs >= leaveTimeoutMs_) silent.push_back(h);
  if (silent.empty()) return false;
  if (m->state != "Playing") {
    // Before the start, one silent player is enough to cancel for both, and both are refunded.
    cancelMatch(*m, nowMs);
  } else if (silent.size() == 1) {
    // The one who left loses.
    finish(*m, silent[0] == &m->host ? m->client->uid : m->host.uid, nowMs);
  } else {
    // Both are gone: their latest reported scores decide.
    decideOnScores(*m, nowMs);
  }
  return true;
}

// Settling must come before touch: renewed first, a player returning after the time-out would wipe
// out their own silence and keep the match open. The view is read before touch, so its lastSeenMs
// is still the previous one.
MatchView OneVOne::member(const std::string& uid, const std::string& id, int64_t nowMs) {
  settleIfDue(id, nowMs);
  auto m = find(id);
  if (!m) throw Refusal{404, "Match not found"};
  if (m->roleOf(uid).empty()) throw Refusal{403, "You are not in this match"};
  touch(uid, id, nowMs);
  return *m;
}

MatchView OneVOne::get(const std::string& uid, const std::string& id, int64_t nowMs) {
  return member(uid, id, nowMs);
}

// Repeating the call is harmless, as a match already playing is simply returned. Whoever brings
// the count to 2 starts the match, and the condition on Paired sets start_ms only once.
MatchView OneVOne::ready(const std::string& uid, const std::string& id, int64_t nowMs) {
  MatchView m = member(uid, id, nowMs);
  if (m.state == "Playing") return m;
  if (m.state == "Waiting") throw Refusal{409, "There is no opponent yet"};
  if (m.state != "Paired") throw Refusal{409, "The match is over"};
  tx_.exec("UPDATE backend_match_entries SET ready = 1 WHERE match_id = $1 AND uid = $2",
           {id, uid});
  auto count = tx_.query(
      "SELECT COUNT(*) FROM backend_match_entries WHERE match_id = $1 AND ready = 1", {id});
  if (count[0].integer(0) == 2)
    tx_.exec(
        "UPDATE backend_matches SET state = 'Playing', start_ms = $2 "
        "WHERE id = $1 AND state = 'Paired'",
        {id, nowMs});
  return *find(id);
}

// Started at 10000 and asked at 70500, the match has run 60500 ms, so played is 60 and scores from
// 0 to 60 plus the slack pass. Without a start time, played is 0.
void OneVOne::checkPlausible(const MatchView& m, int64_t score, int64_t nowMs) {
  // The game scores one point a second.
  int64_t played = (nowMs - m.startMs.value_or(nowMs)) / 1000;
  if (score < 0 || score > played + kScoreSlackSeconds)
    throw Refusal{422, "The score does not fit the time played"};
}

// Outside Playing the score is neither checked nor stored, so a waiting host can use this purely
// as a heartbeat. Once a final score is in, the update no longer matches the row.
MatchView OneVOne::alive(const std::string& uid, const std::string& id, int64_t score,
                         int64_t nowMs) {
  MatchView m = member(uid, id, nowMs);
  if (m.state != "Playing") return m;
  checkPlausible(m, score, nowMs);
  tx_.exec(
      "UPDATE backend_match_entries SET alive_score = $3 WHERE match_id = $1 AND uid = $2 "
      "AND score IS NULL",
      {id, uid, score});
  return *find(id);
}

MatchView OneVOne::submit(const std::string& uid, const std::string& id, int64_t score,
                          int64_t nowMs) {
  MatchView m = member(uid, id, nowMs);
  if (m.state == "Waiting" || m.state == "Paired") throw Refusal{409, "The match has not started"};
  // member has already refused outsiders, so a caller who is not the host must be the client, and
  // client is set.
  const MatchHalf& mine = m.roleOf(uid) == "Host" ? m.host : *m.client;
  // Tested before the state, so that a repeated submit after the match has been decided still
  // hears that the score was in.
  if (mine.submitted) throw Refusal{409, "Your score has already been submitted"};
  if (m.state != "Playing") throw Refusal{409, "The match is over"};
  checkPlausible(m, score, nowMs);
  // The condition on a null score lets one of two simultaneous submits through; the other changes
  // no row and is refused.
  if (tx_.exec("UPDATE backend_match_entries SET score = $3, alive_score = $3, submitted_ms = $4 "
               "WHERE match_id = $1 AND uid = $2 AND score IS NULL",
               {id, uid, score, nowMs}) != 1)
    throw Refusal{409, "Your score has already been submitted"};
  // Read again to see the score just written. The first submit leaves the match Playing and the
  // entry active, and the second one decides it.
  MatchView now = *find(id);
  if (now.host.submitted && now.client && now.client->submitted) decideOnScores(now, nowMs);
  return *find(id);
}

// Either player may cancel until the start, and both are then refunded. A match that member has
// just cancelled for silence is returned as it is, without an error.
MatchView OneVOne::cancel(const std::string& uid, const std::string& id, int64_t nowMs) {
  MatchView m = member(uid, id, nowMs);
  if (m.state == "Cancelled") return m;
  if (m.state == "Playing") throw Refusal{409, "The match has started and cannot be cancelled"};
  if (m.state == "Finished") throw Refusal{409, "The match is over"};
  cancelMatch(m, nowMs);
  return *find(id);
}

// A missing score counts as 0: 40 against none is a win for the 40, and none on either side is a
// draw. Accepted scores are never negative, so client can exceed host only when there is a client.
void OneVOne::decideOnScores(const MatchView& m, int64_t nowMs) {
  const int64_t host = m.host.score.value_or(0);
  const int64_t client = m.client && m.client->score ? *m.client->score : 0;
  std::string winner = host > client ? m.host.uid : client > host ? m.client->uid : "draw";
  finish(m, winner, nowMs);
}

// The update from Playing is the gate for the payout: if the match was already closed it changes
// no row, and no money moves a second time. Clearing active frees both players to enter another
// match.
void OneVOne::finish(const MatchView& m, const std::string& winner, int64_t nowMs) {
  if (tx_.exec("UPDATE backend_matches SET state = 'Finished', winner = $2, ended_ms = $3 "
               "WHERE id = $1 AND state = 'Playing'",
               {m.id, winner, nowMs}) != 1)
    return;
  for (const MatchHalf* h : m.halves()) {
    const char* outcome = winner == "draw" ? "draw" : h->uid == winner ? "win" : "loss";
    tx_.exec(
        "UPDATE backend_match_entries SET active = 0, outcome = $3 "
        "WHERE match_id = $1 AND uid = $2",
        {m.id, h->uid, std::string(outcome)});
    // A draw gives each the stake back (the fee is kept); a win pays both stakes.
    if (winner == "draw") move(h->uid, m.stake, "refund", m.id, nowMs);
    if (h->uid == winner) move(h->uid, 2 * m.stake, "prize", m.id, nowMs);
  }
}

// Gives back paid, so the fee returns too, unlike in a draw: with a stake of 500 and a fee of 50,
// each player gets 550. The state condition keeps a second cancellation, or one after the start,
// from refunding anything.
void OneVOne::cancelMatch(const MatchView& m, int64_t nowMs) {
  if (tx_.exec("UPDATE backend_matches SET state = 'Cancelled', ended_ms = $2 "
               "WHERE id = $1 AND state IN ('Waiting', 'Paired')",
               {m.id, nowMs}) != 1)
    return;
  for (const SqlRow& e :
       tx_.query("SELECT uid, paid FROM backend_match_entries WHERE match_id = $1 AND active = 1",
                 {m.id})) {
    tx_.exec(
        "UPDATE backend_match_entries SET active = 0, outcome = 'refund' "
        "WHERE match_id = $1 AND uid = $2",
        {m.id, e.text(0)});
    move(e.text(0), e.integer(1), "refund", m.id, nowMs);
  }
}

namespace {

// Open matches with a player silent since $1 who has not submitted.
const char* kDueMatches =
    "SELECT DISTINCT match_id FROM backend_match_entries WHERE active = 1 "
    "AND score IS NULL AND last_seen_ms <= $1";

}  // namespace

// Subtracting the time-out here turns the query's last_seen_ms <= $1 into the same test
// settleIfDue makes. The backend:: prefix is needed because this method hides the free function of
// the same name.
bool OneVOne::anyDue(int64_t nowMs) {
  return backend::anyDue(tx_, kDueMatches, nowMs - leaveTimeoutMs_);
}

// The query only proposes matches; settleIfDue reads each one afresh and decides whether it is
// still due.
int OneVOne::settleDue(int64_t nowMs) {
  return settleEach(tx_, kDueMatches, nowMs - leaveTimeoutMs_,
                    [&](const std::string& id) { return settleIfDue(id, nowMs); });
}

}  // namespace pobo::cloud::backend
