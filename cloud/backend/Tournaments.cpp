/*
 * Keeps players, sign-in tokens, tournaments and entries in SQL tables and moves a tournament from
 * creation to payout. A tournament is open as soon as it is created; a player joins (paying the
 * fee), calls init for the stage, then submits a score, and settle shares out the fees. An entry's
 * progress is held in its row: init_ms and score stay NULL until those steps happen. Most steps
 * first read a view through find and then repeat the critical condition in the write itself, where
 * the count of changed rows tells whether the step won.
 */
#include "cloud/backend/Tournaments.h"

#include <algorithm>

#include "cloud/SecureRandom.h"
#include "cloud/Sha256.h"
#include "cloud/backend/DueSweep.h"
#include "cloud/backend/Ledger.h"
#include "cloud/backend/StageGenerator.h"

namespace pobo::cloud::backend {
namespace {

// Columns 0..8 of a tournament, then the asking player's entry (9..11).
#define TOURNAMENT_COLUMNS                                                                    \
  "t.id, t.name, t.creator, t.entry_fee, t.start_ms, t.players, t.max_players, t.submitted, " \
  "t.settled, e.uid, e.init_ms, e.score "

// IF NOT EXISTS skips a table that is already there, so changing a column here does not change an
// existing database. The primary key (tournament, uid) is what lets join detect a second entry by
// the same player.
const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS backend_users(uid TEXT PRIMARY KEY, first_name TEXT NOT NULL, "
    "last_name TEXT NOT NULL, email TEXT NOT NULL, photo_url TEXT NOT NULL, "
    "balance BIGINT NOT NULL DEFAULT 0, created_ms BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS backend_tokens(digest TEXT PRIMARY KEY, uid TEXT NOT NULL, "
    "expires_ms BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS backend_tokens_uid ON backend_tokens(uid)",
    "CREATE TABLE IF NOT EXISTS backend_tournaments(id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "creator TEXT NOT NULL, entry_fee BIGINT NOT NULL, max_players BIGINT NOT NULL, "
    "players BIGINT NOT NULL DEFAULT 0, submitted BIGINT NOT NULL DEFAULT 0, "
    "start_ms BIGINT NOT NULL, stage TEXT NOT NULL, settled BIGINT NOT NULL DEFAULT 0, "
    "settled_ms BIGINT)",
    "CREATE INDEX IF NOT EXISTS backend_tournaments_due ON backend_tournaments(settled, start_ms)",
    "CREATE INDEX IF NOT EXISTS backend_tournaments_start ON backend_tournaments(start_ms)",
    "CREATE TABLE IF NOT EXISTS backend_entries(tournament TEXT NOT NULL, uid TEXT NOT NULL, "
    "joined_ms BIGINT NOT NULL, init_ms BIGINT, score BIGINT, submitted_ms BIGINT, "
    "prize BIGINT NOT NULL DEFAULT 0, outcome TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (tournament, uid))",
    "CREATE INDEX IF NOT EXISTS backend_entries_uid ON backend_entries(uid)",
    // Every change of a balance, with its reason ("credit", "fee", "prize", "refund").
    "CREATE TABLE IF NOT EXISTS backend_ledger(uid TEXT NOT NULL, time_ms BIGINT NOT NULL, "
    "amount BIGINT NOT NULL, reason TEXT NOT NULL, tournament TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS backend_ledger_uid ON backend_ledger(uid)",
};

// The end is inclusive: at exactly startMs + 48 hours the tournament has ended. The due query
// (start_ms <= now - 48 hours) and the count in requireCreationRoom (start_ms > now - 48 hours)
// split at the same millisecond, so a change of the comparison here must be made there too.
bool ended(const TournamentView& t, int64_t nowMs) {
  return t.settled || nowMs >= t.startMs + kTournamentMillis;
}

// Strips spaces, tabs and line breaks at both ends only. For "  Cup " a is 2 and b is 4, so three
// characters from index 2 remain. Text made only of such characters gives "", which create
// replaces by its default name.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Characters of valid UTF-8 text (the JSON reader let only valid text through); -1 when it
// holds a control character.
int visibleLength(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return -1;
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are not counted, so a two-byte letter
    // such as 0xC3 0xA9 adds 1, not 2.
    if ((c & 0xc0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

void Tournaments::createSchema(SqlTransaction& tx) {
  for (const char* sql : kSchema) tx.exec(sql);
}

// The first sign-in inserts the player with balance 0; a later one takes the conflict branch,
// which refreshes the names, email and photo but leaves balance and created_ms alone. The balance
// in the given profile is ignored.
void Tournaments::signIn(const Profile& who, int64_t nowMs) {
  tx_.exec(
      "INSERT INTO backend_users(uid, first_name, last_name, email, photo_url, balance, "
      "created_ms) VALUES($1, $2, $3, $4, $5, 0, $6) ON CONFLICT(uid) DO UPDATE SET "
      "first_name = excluded.first_name, last_name = excluded.last_name, "
      "email = excluded.email, photo_url = excluded.photo_url",
      {who.uid, who.firstName, who.lastName, who.email, who.photoUrl, nowMs});
}

// Removes only this player's expired tokens, so tokens still valid from other sign-ins keep
// working. The table gets the digest alone, which makes the return value the one chance to hand
// the token out.
std::string Tournaments::issueToken(const std::string& uid, int64_t nowMs, int64_t lifetimeMs) {
  tx_.exec("DELETE FROM backend_tokens WHERE uid = $1 AND expires_ms <= $2", {uid, nowMs});
  std::string token = randomToken();
  tx_.exec("INSERT INTO backend_tokens(digest, uid, expires_ms) VALUES($1, $2, $3)",
           {sha256Hex(token), uid, nowMs + lifetimeMs});
  return token;
}

// Looks the token up by its digest, the form issueToken stored. The uid is set for a valid token
// only, so callers must look at the state before using it. An expired token answers Expired until
// the player's next issueToken deletes its row; after that it is Unknown.
Tournaments::TokenState Tournaments::checkToken(const std::string& token, int64_t nowMs,
                                                std::string& uid) {
  if (token.empty()) return TokenState::Unknown;
  auto rows =
      tx_.query("SELECT uid, expires_ms FROM backend_tokens WHERE digest = $1", {sha256Hex(token)});
  if (rows.empty()) return TokenState::Unknown;
  // A token is already expired at the exact millisecond expires_ms, matching the <= in the delete
  // of issueToken.
  if (nowMs >= rows[0].integer(1)) return TokenState::Expired;
  uid = rows[0].text(0);
  return TokenState::Valid;
}

std::optional<Profile> Tournaments::profile(const std::string& uid) {
  auto rows = tx_.query(
      "SELECT first_name, last_name, email, photo_url, balance FROM backend_users WHERE uid = $1",
      {uid});
  if (rows.empty()) return std::nullopt;
  Profile p;
  p.uid = uid;
  p.firstName = rows[0].text(0);
  p.lastName = rows[0].text(1);
  p.email = rows[0].text(2);
  p.photoUrl = rows[0].text(3);
  p.balance = rows[0].integer(4);
  // The record joins tournament entries with one-against-one entries, so backend_match_entries
  // must exist although kSchema does not create it. UNION ALL matters: a plain UNION would merge
  // equal rows, and two losses with a score of 30 would count as one. Refunded and unsettled
  // entries count as neither win, loss nor draw, but their scores still take part in the maximum.
  auto counts = tx_.query(
      "SELECT COUNT(CASE WHEN outcome = 'win' THEN 1 END), "
      "COUNT(CASE WHEN outcome = 'loss' THEN 1 END), "
      "COUNT(CASE WHEN outcome = 'draw' THEN 1 END), MAX(score) "
      "FROM (SELECT outcome, score FROM backend_entries WHERE uid = $1 "
      "UNION ALL SELECT outcome, score FROM backend_match_entries WHERE uid = $1) AS played",
      {uid});
  if (!counts.empty()) {
    p.wins = counts[0].integer(0);
    p.losses = counts[0].integer(1);
    p.draws = counts[0].integer(2);
    p.highestScore = counts[0].integer(3);
  }
  return p;
}

// Serves the credits, refunds and prizes. The entry fee goes through takeBalance in join instead,
// because that step has to be able to fail on a low balance.
void Tournaments::move(const std::string& uid, int64_t amount, const std::string& reason,
                       const std::string& tournament, int64_t nowMs) {
  moveBalance(tx_, uid, amount, reason, tournament, nowMs);
}

int64_t Tournaments::credit(const std::string& uid, int64_t amount, int64_t nowMs) {
  // The upper limit is a hundred times the highest entry fee, 10,000,000,000 hundredths. Zero and
  // negative amounts are refused, so a credit cannot lower a balance.
  if (amount <= 0 || amount > kMaxEntryFee * 100) throw Refusal{400, "The amount is out of range"};
  if (!profile(uid)) throw Refusal{404, "Unknown player: they sign in to the backend first"};
  move(uid, amount, "credit", "", nowMs);
  // Read again after the move to return the new balance; the row is known to exist from the check
  // above in the same transaction.
  return profile(uid)->balance;
}

void Tournaments::requireCreationRoom(const std::string& uid, int64_t nowMs) {
  // A write to the creator's own row first: concurrent creations by one player wait for each
  // other here (a row lock on engines with concurrent writers), so the count below holds.
  tx_.exec("UPDATE backend_users SET uid = uid WHERE uid = $1", {uid});
  // Counts what has neither been settled nor run out of time, so a tournament past its 48 hours
  // frees its place even before settlement.
  const int64_t open =
      tx_.query(
             "SELECT COUNT(*) FROM backend_tournaments WHERE creator = $1 AND settled = 0 "
             "AND start_ms > $2",
             {uid, nowMs - kTournamentMillis})[0]
          .integer(0);
  // Runs before the new tournament exists: with 4 open the fifth is allowed, with 5 the request is
  // refused. create does not call this check, so a caller that wants the limit must call it first
  // in the same transaction, or the row lock no longer protects the count.
  if (open >= kMaxOpenPerCreator)
    throw Refusal{409, "You already have " + std::to_string(kMaxOpenPerCreator) +
                           " open tournaments; create another when one of them has ended"};
}

std::string Tournaments::create(const std::string& uid, const std::string& name, int64_t entryFee,
                                int64_t maxPlayers, int64_t nowMs) {
  // The name is trimmed before it is measured, so surrounding blanks do not use up the length
  // limit.
  std::string shown = trimmed(name);
  if (shown.empty()) shown = "New Tournament";
  int length = visibleLength(shown);
  // The -1 has to be caught here, since it would pass the upper limit test that follows.
  if (length < 0) throw Refusal{400, "The tournament name holds a control character"};
  if (length > kMaxNameLength)
    throw Refusal{400, "The tournament name is longer than " + std::to_string(kMaxNameLength) +
                           " characters"};
  if (entryFee < 1 || entryFee > kMaxEntryFee) throw Refusal{400, "The entry fee is out of range"};
  if (maxPlayers < kMinPlayers || maxPlayers > kMaxPlayers)
    throw Refusal{400, "The player limit must be between " + std::to_string(kMinPlayers) + " and " +
                           std::to_string(kMaxPlayers)};
  std::string id = randomHex();
  // The stage is drawn once and stored with the tournament, so every entrant plays the same one.
  // The start time is the creation time, and players is 0 because the creator is not entered
  // automatically.
  tx_.exec(
      "INSERT INTO backend_tournaments(id, name, creator, entry_fee, max_players, players, "
      "submitted, start_ms, stage, settled) VALUES($1, $2, $3, $4, $5, 0, 0, $6, $7, 0)",
      {id, shown, uid, entryFee, maxPlayers, nowMs, stageJson(drawStage(randomSeed()))});
  return id;
}

// Reads by position, so the order in TOURNAMENT_COLUMNS must match these indexes. stateColumn is
// the place of e.uid, followed by init_ms and score; the LEFT JOIN leaves all three NULL when the
// player has no entry, which turns the three flags false.
TournamentView Tournaments::tournamentOf(const SqlRow& row, size_t stateColumn) {
  TournamentView t;
  t.id = row.text(0);
  t.name = row.text(1);
  t.creator = row.text(2);
  t.entryFee = row.integer(3);
  t.startMs = row.integer(4);
  t.players = row.integer(5);
  t.limit = row.integer(6);
  t.submitted = row.integer(7);
  t.settled = row.integer(8) != 0;
  t.registered = !row.isNull(stateColumn);
  t.started = !row.isNull(stateColumn + 1);
  t.submittedByMe = !row.isNull(stateColumn + 2);
  if (t.settled) {
    // One more query for each settled tournament. The names come in order of joining; a tie lists
    // every sharer, and a refunded tournament lists nobody because its outcomes are "refund".
    for (const SqlRow& w :
         tx_.query("SELECT u.first_name, u.last_name FROM backend_entries e JOIN backend_users u "
                   "ON u.uid = e.uid WHERE e.tournament = $1 AND e.outcome IN ('win', 'draw') "
                   "ORDER BY e.joined_ms, e.uid",
                   {t.id})) {
      // Trimming the joined name removes the extra space when the first or last name is empty.
      std::string n = trimmed(w.text(0) + " " + w.text(1));
      t.winners.push_back(n);
    }
  }
  return t;
}

// The uid belongs in the join condition, not in WHERE: there it would drop the tournament for
// players without an entry, and join could not tell "not found" from "not joined".
std::optional<TournamentView> Tournaments::find(const std::string& id, const std::string& uid) {
  auto rows = tx_.query("SELECT " TOURNAMENT_COLUMNS
                        "FROM backend_tournaments t LEFT JOIN backend_entries e "
                        "ON e.tournament = t.id AND e.uid = $2 WHERE t.id = $1",
                        {id, uid});
  if (rows.empty()) return std::nullopt;
  return tournamentOf(rows[0], 9);
}

// Neither filtered nor paged, unlike search: settled tournaments stay in this list however old
// they are.
std::vector<TournamentView> Tournaments::all() {
  std::vector<TournamentView> out;
  for (const SqlRow& row : tx_.query(
           "SELECT " TOURNAMENT_COLUMNS "FROM backend_tournaments t LEFT JOIN backend_entries e "
           "ON e.tournament = t.id AND e.uid = '' ORDER BY t.start_ms DESC, t.id DESC"))
    out.push_back(tournamentOf(row, 9));
  return out;
}

// The filter bounds are the browser's own: whole currency units, and a player bound or a
// player count of 0 counts as 1000 (unlimited). The name matches as a part of it, in any
// letter case, through LIKE with its own escape character (both engines take it).
#define SEARCH_WHERE                                                                        \
  "WHERE (t.settled = 0 OR t.settled_ms >= $2) AND ($3 = 0 OR (t.entry_fee / 100 >= $4 "    \
  "AND t.entry_fee / 100 <= $5 AND (CASE WHEN t.players = 0 THEN 1000 ELSE t.players END) " \
  ">= $6 AND (CASE WHEN t.players = 0 THEN 1000 ELSE t.players END) <= $7)) "               \
  "AND ($10 = '' OR LOWER(t.name) LIKE $11 ESCAPE '!') "

namespace {

// "%<part>%" with the wildcard and escape characters of the part taken literally, ASCII
// letters in lower case (as LOWER gives them on both engines).
std::string containsPattern(const std::string& part) {
  std::string out = "%";
  for (char c : part) {
    // The wildcards and the escape character itself get a "!" in front, so "50%" becomes "%50!%%"
    // and finds names holding the text 50%. Bytes outside A to Z pass unchanged, which keeps UTF-8
    // letters whole.
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out + "%";
}

}  // namespace

SearchPage Tournaments::search(const std::string& uid, const SearchFilter& f, int page,
                               int64_t nowMs) {
  // Player bounds of 2 and 0 become 2 and 1000, which admits every count from 2 up and also empty
  // tournaments, since those count as 1000 in the query.
  auto bound = [](int64_t v) { return v == 0 ? int64_t{1000} : v; };
  // The position in this list is the parameter number in the SQL: $1 is uid, $8 the page size, $9
  // the offset, $11 the pattern. Both queries share it, so an insertion in the middle renumbers
  // SEARCH_WHERE as well. Pages start at 0: page 2 skips 100 rows.
  SqlParams params{uid,
                   nowMs - kListedAfterSettlementMillis,
                   int64_t{f.on ? 1 : 0},
                   f.minFee,
                   f.maxFee,
                   bound(f.minPlayers),
                   bound(f.maxPlayers),
                   int64_t{kPageSize},
                   int64_t{page} * kPageSize,
                   f.name,
                   containsPattern(f.name)};
  SearchPage out;
  out.page = page;
  // The total covers all matches, not just this page, and uses the same WHERE text so the two
  // cannot drift apart.
  out.total =
      tx_.query("SELECT COUNT(*) FROM backend_tournaments t " SEARCH_WHERE, params)[0].integer(0);
  for (const SqlRow& row : tx_.query("SELECT " TOURNAMENT_COLUMNS
                                     "FROM backend_tournaments t LEFT JOIN backend_entries e "
                                     "ON e.tournament = t.id AND e.uid = $1 " SEARCH_WHERE
                                     "ORDER BY t.start_ms DESC, t.id DESC LIMIT $8 OFFSET $9",
                                     params))
    out.items.push_back(tournamentOf(row, 9));
  return out;
}

// Writes the entry, then the place, then the fee. A refusal at a later step relies on the caller's
// rollback to undo the earlier ones; without it an unpaid entry would remain and settle would
// count its fee into the pool.
void Tournaments::join(const std::string& uid, const std::string& id, int64_t nowMs) {
  auto t = find(id, uid);
  if (!t) throw Refusal{404, "Tournament not found"};
  if (t->registered) throw Refusal{409, "You have already joined this tournament"};
  if (ended(*t, nowMs)) throw Refusal{409, "This tournament has ended"};
  // The view read above may be out of date by now. If another request has entered the same player
  // meanwhile, the key conflict inserts nothing and the count is 0, not 1.
  if (tx_.exec("INSERT INTO backend_entries(tournament, uid, joined_ms) VALUES($1, $2, $3) "
               "ON CONFLICT DO NOTHING",
               {id, uid, nowMs}) != 1)
    throw Refusal{409, "You have already joined this tournament"};
  // Checks for room and takes the place in one statement, so two players after the last place
  // cannot both get it.
  if (tx_.exec("UPDATE backend_tournaments SET players = players + 1 "
               "WHERE id = $1 AND players < max_players AND settled = 0",
               {id}) != 1)
    throw Refusal{409, "This tournament is full"};
  if (!takeBalance(tx_, uid, t->entryFee, "fee", id, nowMs))
    throw Refusal{402, "Your balance is below the entry fee"};
}

// Needs a joined entry without a score in a tournament that has not ended.
std::string Tournaments::init(const std::string& uid, const std::string& id, int64_t nowMs) {
  auto t = find(id, uid);
  if (!t) throw Refusal{404, "Tournament not found"};
  if (!t->registered) throw Refusal{403, "You have not joined this tournament"};
  if (t->submittedByMe) throw Refusal{409, "You have already played this tournament"};
  if (ended(*t, nowMs)) throw Refusal{409, "This tournament has ended"};
  // A repeated call overwrites the start time, so the time played that submit allows for is
  // measured from the latest call.
  tx_.exec("UPDATE backend_entries SET init_ms = $3 WHERE tournament = $1 AND uid = $2",
           {id, uid, nowMs});
  return tx_.query("SELECT stage FROM backend_tournaments WHERE id = $1", {id})[0].text(0);
}

void Tournaments::submit(const std::string& uid, const std::string& id, int64_t score,
                         int64_t nowMs) {
  auto t = find(id, uid);
  if (!t) throw Refusal{404, "Tournament not found"};
  if (!t->registered) throw Refusal{403, "You have not joined this tournament"};
  if (t->submittedByMe) throw Refusal{409, "Your score has already been submitted"};
  if (ended(*t, nowMs)) throw Refusal{409, "This tournament has ended"};
  auto entry = tx_.query("SELECT init_ms FROM backend_entries WHERE tournament = $1 AND uid = $2",
                         {id, uid});
  // A NULL init_ms means the stage was never asked for, so there is no start to measure the score
  // against.
  if (entry.empty() || entry[0].isNull(0))
    throw Refusal{409, "Start the tournament game before submitting a score"};
  // The game scores one point a second.
  int64_t played = (nowMs - entry[0].integer(0)) / 1000;
  // Example: 90.5 seconds after init, played is 90 by whole-number division, so scores from 0 to
  // 95 are accepted.
  if (score < 0 || score > played + kScoreSlackSeconds)
    throw Refusal{422, "The score does not fit the time played"};
  // The score IS NULL condition lets one of two simultaneous submissions through; the other
  // changes no row, is refused and does not raise the submitted count.
  if (tx_.exec("UPDATE backend_entries SET score = $3, submitted_ms = $4 "
               "WHERE tournament = $1 AND uid = $2 AND score IS NULL",
               {id, uid, score, nowMs}) != 1)
    throw Refusal{409, "Your score has already been submitted"};
  tx_.exec("UPDATE backend_tournaments SET submitted = submitted + 1 WHERE id = $1", {id});
  // Every place has played: the results need not wait.
  if (t->players == t->limit && t->submitted + 1 == t->players) settle(id, nowMs);
}

std::vector<PlayerView> Tournaments::players(const std::string& id) {
  std::vector<PlayerView> out;
  // The CASE puts entries without a score last explicitly, as database engines differ on where
  // NULL sorts. Equal scores are listed by earlier submission, which affects the order shown but
  // not the place.
  for (const SqlRow& row :
       tx_.query("SELECT e.uid, u.first_name, u.last_name, u.photo_url, u.email, e.score, "
                 "e.prize, e.outcome FROM backend_entries e JOIN backend_users u "
                 "ON u.uid = e.uid WHERE e.tournament = $1 "
                 "ORDER BY CASE WHEN e.score IS NULL THEN 1 ELSE 0 END, e.score DESC, "
                 "e.submitted_ms, e.joined_ms, e.uid",
                 {id})) {
    PlayerView p;
    p.uid = row.text(0);
    p.firstName = row.text(1);
    p.lastName = row.text(2);
    p.photoUrl = row.text(3);
    p.email = row.text(4);
    // Left empty when nothing was submitted, which keeps "no score" distinct from a score of 0.
    if (!row.isNull(5)) p.score = row.integer(5);
    p.prize = row.integer(6);
    // settle writes "draw" for those who share the best score, so they count as winners too.
    // Before settlement the outcome is empty and nobody is a winner.
    p.winner = row.text(7) == "win" || row.text(7) == "draw";
    out.push_back(std::move(p));
  }
  // Equal scores share a place (1, 1, 3); players without a score share the last one.
  for (size_t i = 0; i < out.size(); ++i) {
    // Two empty optionals compare equal, so players without a score fall together: one score of 80
    // and two without give places 1, 2, 2. This works only because the query has put equal values
    // next to each other.
    bool sameAsBefore = i > 0 && out[i].score == out[i - 1].score;
    out[i].position = sameAsBefore ? out[i - 1].position : static_cast<int64_t>(i) + 1;
  }
  return out;
}

namespace {

// Tournaments whose time is up ($1: the latest start that has ended) and are not settled.
const char* kDueTournaments =
    "SELECT id FROM backend_tournaments WHERE settled = 0 AND start_ms <= $1 ORDER BY start_ms";

}  // namespace

// Uses the same query and cutoff as settleDue, so both agree on what is due.
bool Tournaments::anyDue(int64_t nowMs) {
  return backend::anyDue(tx_, kDueTournaments, nowMs - kTournamentMillis);
}

// The cutoff is ended's rule solved for the start: now >= start + 48 hours is the same as start <=
// now - 48 hours.
int Tournaments::settleDue(int64_t nowMs) {
  return settleEach(tx_, kDueTournaments, nowMs - kTournamentMillis,
                    [&](const std::string& id) { return settle(id, nowMs); });
}

bool Tournaments::settle(const std::string& id, int64_t nowMs) {
  // Claims the settlement before any money moves. submit and settleDue can both reach the same
  // tournament; only the call that turns settled from 0 to 1 goes on, so the pool is paid once.
  if (tx_.exec("UPDATE backend_tournaments SET settled = 1, settled_ms = $2 "
               "WHERE id = $1 AND settled = 0",
               {id, nowMs}) != 1)
    return false;
  int64_t fee =
      tx_.query("SELECT entry_fee FROM backend_tournaments WHERE id = $1", {id})[0].integer(0);
  // The order of joining carries over into winners and decides who receives the odd hundredths;
  // uid makes it definite when two joined in the same millisecond.
  auto entries = tx_.query(
      "SELECT uid, score FROM backend_entries WHERE tournament = $1 ORDER BY joined_ms, uid", {id});
  // Empty rather than 0 at first, because 0 is a valid score and can win. The first score found
  // seeds the comparison through value_or.
  std::optional<int64_t> best;
  for (const SqlRow& e : entries)
    if (!e.isNull(1)) best = std::max(best.value_or(e.integer(1)), e.integer(1));
  // Built from the entry rows themselves, each of which paid the fee in join.
  const int64_t pool = fee * static_cast<int64_t>(entries.size());
  std::vector<std::string> winners;
  for (const SqlRow& e : entries)
    if (best && !e.isNull(1) && e.integer(1) == *best) winners.push_back(e.text(0));
  // Writes only the result onto the entry; the balance changes separately through move, so a paid
  // outcome needs both calls.
  auto record = [&](const std::string& uid, int64_t prize, const char* outcome) {
    tx_.exec(
        "UPDATE backend_entries SET prize = $3, outcome = $4 WHERE tournament = $1 AND uid = $2",
        {id, uid, prize, std::string(outcome)});
  };
  if (winners.empty()) {
    // Nobody played: every entrant gets the fee back.
    for (const SqlRow& e : entries) {
      record(e.text(0), fee, "refund");
      move(e.text(0), fee, "refund", id, nowMs);
    }
    return true;
  }
  const int64_t n = static_cast<int64_t>(winners.size());
  const char* winOutcome = n == 1 ? "win" : "draw";
  for (const SqlRow& e : entries) {
    auto at = std::find(winners.begin(), winners.end(), e.text(0));
    if (at == winners.end()) {
      record(e.text(0), 0, "loss");
      continue;
    }
    int64_t i = at - winners.begin();
    // Example: a fee of 101 and 3 entrants make a pool of 303. Two winners get 151 each with 1
    // left over, so index 0, the earlier entrant, gets 152 and the other 151. The shares always
    // add up to the pool exactly.
    int64_t prize = pool / n + (i < pool % n ? 1 : 0);
    record(e.text(0), prize, winOutcome);
    if (prize > 0) move(e.text(0), prize, "prize", id, nowMs);
  }
  return true;
}

}  // namespace pobo::cloud::backend
