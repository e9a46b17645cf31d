/*
 * Answers the game's HTTP requests for tournaments, one-on-one matches, payments, verified games
 * and the player's book. handle() finds the path in kRoutes, and the row's store decides whether
 * the handler runs in a read snapshot, in a write transaction or outside both. Handlers read the
 * body, call the domain objects of that transaction and build an answer record; a thrown Refusal
 * becomes the error answer and undoes the transaction. Writes to the outside records wait until
 * the commit, and a player's record that could not be written is remembered in dirty_, under
 * dirtyMutex_, for a later attempt.
 */
#include "cloud/backend/TournamentBackend.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "cloud/backend/RequestBody.h"
#include "platform/log/Log.h"
#include "wire/BackendMessages.h"
#include "wire/BackendPaths.h"

namespace pobo::cloud::backend {
namespace {

namespace paths = backend_paths;

HttpResponse replyText(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return r;
}

template <class Answer>
HttpResponse reply(int status, const Answer& answer) {
  return replyText(status, toJsonText(answer));
}

// An answer record with its header filled in.
template <class Answer>
Answer answered(const std::string& message, bool ok = true) {
  // The success flag goes out under two names, so both must be set to the same value.
  Answer a;
  a.message = message;
  a.isSuccessful = ok;
  a.successful = ok;
  return a;
}

HttpResponse refused(const Refusal& r) {
  return reply(r.status, answered<ResponseModel>(r.message, false));
}

// The payment desk's answer: the payment, or a webhook's header alone.
HttpResponse reply(const DeskAnswer& a) {
  if (a.aboutPayment) return reply(a.status, a.body);
  // The cast makes the template serialize the base record, so the payment's own fields stay out of
  // the text.
  return reply(a.status, static_cast<const ResponseModel&>(a.body));
}

void requireRoyalRumble(const std::string& matchType) {
  if (matchType != "RoyalRumble") throw Refusal{400, "\"matchType\" must be \"RoyalRumble\""};
}

// The player's own id in a body: empty (the token names the player) or the same player.
void requireSelf(const std::string& claimed, const std::string& uid) {
  if (!claimed.empty() && claimed != uid) throw Refusal{403, "That is another player's id"};
}

std::string requiredId(const std::string& id, const char* notFound = "Tournament not found") {
  if (id.empty()) throw Refusal{400, "\"matchID\" is missing"};
  // An id longer than kMaxId gets the same 404 as an unknown one and is not looked up.
  if (id.size() > kMaxId) throw Refusal{404, notFound};
  return id;
}

std::string requiredMatchId(const std::string& id) {
  return requiredId(id, "Match not found");
}

// A score that fits the 32 bits the game keeps it in.
int64_t checkedScore(int64_t score) {
  if (score > std::numeric_limits<int32_t>::max())
    throw Refusal{422, "The score does not fit the time played"};
  return score;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

RoyalRumbleSearchResponse::FormattedMatch matchObject(const TournamentView& t, int64_t nowMs) {
  RoyalRumbleSearchResponse::FormattedMatch o;
  o.id = t.id;
  o.name = t.name;
  o.entryFee = t.entryFee;
  o.startTime = t.startMs;
  // The first condition that holds wins: a full tournament whose time is up reads "finished", and
  // once settled it reads "settled" whatever its player count.
  o.matchStatus = t.settled                                ? "settled"
                  : nowMs >= t.startMs + kTournamentMillis ? "finished"
                  : t.players >= t.limit                   ? "full"
                                                           : "open";
  o.registered = t.registered;
  // Ordered from the latest stage to the earliest, because a player who has submitted has normally
  // also started and registered.
  o.matchState = t.submittedByMe ? "submitted"
                 : t.started     ? "playing"
                 : t.registered  ? "joined"
                                 : "not joined";
  o.numberOfCompetitors = static_cast<int32_t>(t.players);
  o.winners = joinedNames(t.winners);
  o.competitorLimit = static_cast<int32_t>(t.limit);
  // Per player: "started" once this player fetched the stage, "finished" once they submitted.
  o.hasStarted = t.started;
  o.hasFinished = t.submittedByMe;
  o.matchEnded = t.settled;
  return o;
}

ProfileResponse profileAnswer(const Profile& p, const std::string& message) {
  auto o = answered<ProfileResponse>(message);
  o.firstName = p.firstName;
  o.lastName = p.lastName;
  o.email = p.email;
  o.loginProvider = "facebook";
  o.walletBalance = p.balance;
  o.wins = p.wins;
  o.losses = p.losses;
  o.draws = p.draws;
  o.highestScore = p.highestScore;
  return o;
}

OneVOneHalf halfObject(const MatchHalf& h) {
  OneVOneHalf o;
  o.id = h.uid;
  o.name = h.name;
  o.photo = h.photoUrl;
  o.ready = h.ready;
  // A half without a score is sent as 0; `submitted` is what tells a missing score from a real
  // zero.
  o.score = static_cast<int32_t>(h.score.value_or(0));
  o.submitted = h.submitted;
  return o;
}

// The match as its member `uid` sees it. "prize" is what the winner gets (both stakes).
OneVOneMatch matchData(const MatchView& m, const std::string& uid) {
  OneVOneMatch o;
  o.matchID = m.id;
  o.gameID = m.gameId;
  o.stake = m.stake;
  o.fee = m.fee;
  o.state = m.state;
  o.role = m.roleOf(uid);
  o.host = halfObject(m.host);
  if (m.client) o.client = halfObject(*m.client);
  o.winnerID = m.winner;
  // With a stake of 500 the prize is 1000; the fee is reported separately and is not taken off
  // here.
  o.prize = 2 * m.stake;
  return o;
}

}  // namespace

// One request on its way through a route: what the handler may use.
struct TournamentBackend::Call {
  // The references point into handle() and the open transaction, so a Call must not outlive the
  // handler it is passed to.
  const HttpRequest& req;
  std::string arg;  // the page or id of a route that takes one
  std::string uid;  // the signed-in player; "" on the sign-in route
  Tournaments& t;
  OneVOne& matches;
  int64_t nowMs;
  std::optional<MatchView>& paired;  // set by pairing: its members are written after the commit
  const TournamentBackend& backend;
  Economy* economy = nullptr;                    // in a write transaction
  std::optional<MirrorImage>* mirror = nullptr;  // the player whose record follows the commit

  template <json_fields::Record T>
  T body(std::initializer_list<std::pair<std::string T::*, size_t>> limits = {}) const {
    return RequestBody(req.body).read<T>(limits);
  }
  HttpResponse match(const MatchView& m, const std::string& message) const {
    auto o = answered<OneVOneMatchResponse>(message);
    o.data = matchData(m, uid);
    return reply(200, o);
  }
};

namespace {

using Call = TournamentBackend::Call;

// Trades a verified identity token for the backend's own token. The uid comes from the verifier,
// not from the body, whose id may only repeat it. The player is stored before the token is issued
// and the profile is read back, so the answer shows the stored values.
HttpResponse signIn(Call& c) {
  std::string uid;
  const IdTokenVerifier& verify = c.backend.verifier();
  // Without a configured verifier each sign-in counts as Unknown and is refused with 401.
  switch (verify ? verify(c.req.header("Authorization"), c.nowMs, uid) : IdTokenState::Unknown) {
    case IdTokenState::Valid:
      break;
    case IdTokenState::Expired:
      throw Refusal{401, "The cloud sign-in has expired"};
    case IdTokenState::Unknown:
      throw Refusal{401, "Sign in to the cloud first"};
  }
  auto in = c.body<FacebookLoginRequest>({{&FacebookLoginRequest::photoUrl, 2048}});
  requireSelf(in.id, uid);
  Profile who;
  who.uid = uid;
  who.firstName = in.firstName;
  who.lastName = in.lastName;
  who.email = in.email;
  who.photoUrl = in.photoUrl;
  c.t.signIn(who, c.nowMs);
  // The lifetime option is in seconds and the token call is given milliseconds: 3600 becomes
  // 3600000.
  std::string token = c.t.issueToken(uid, c.nowMs, c.backend.options().tokenLifetimeSeconds * 1000);
  ProfileResponse answer = profileAnswer(*c.t.profile(uid), "Signed in");
  answer.jtwToken = token;
  return reply(200, answer);
}

HttpResponse profile(Call& c) {
  auto p = c.t.profile(c.uid);
  if (!p) throw Refusal{404, "Unknown player"};
  return reply(200, profileAnswer(*p, "Profile"));
}

HttpResponse search(Call& c) {
  const std::string& rest = c.arg;
  // Six digits at most keep std::stoi within int range; signs, spaces and letters are refused
  // before it runs.
  if (rest.size() > 6 || rest.find_first_not_of("0123456789") != std::string::npos)
    throw Refusal{400, "The page must be a page number"};
  int page = std::stoi(rest);
  auto in = c.body<RoyalRumbleSearchRequest>();
  SearchFilter f;
  f.name = in.competitionName;
  f.on = in.filter;
  f.minFee = in.minimumAmount;
  f.maxFee = in.maximumAmount;
  f.minPlayers = in.minimumPlayers;
  f.maxPlayers = in.maximumPlayers;
  SearchPage found = c.t.search(c.uid, f, page, c.nowMs);
  auto o = answered<RoyalRumbleSearchResponse>("Tournaments");
  const int64_t n = static_cast<int64_t>(found.items.size());
  // Rounds up: one item more than two full pages gives 3 pages. With no items it gives 0 pages,
  // and page 0 still counts as the last one, since 1 >= 0.
  const int64_t pages = (found.total + kPageSize - 1) / kPageSize;
  const bool last = int64_t{page} + 1 >= pages;
  o.number = page;
  o.size = kPageSize;
  o.numberOfElements = static_cast<int32_t>(n);
  for (const auto& item : found.items) o.content.push_back(matchObject(item, c.nowMs));
  o.hasContent = n > 0;
  o.isFirst = page == 0;
  o.isLast = last;
  o.hasNext = !last;
  o.hasPrevious = page > 0;
  o.totalPages = static_cast<int32_t>(pages);
  o.getTotalElements = found.total;
  return reply(200, o);
}

HttpResponse create(Call& c) {
  auto in = c.body<MatchCreationRequest>({{&MatchCreationRequest::matchName, 1024}});
  requireRoyalRumble(in.matchType);
  c.t.requireCreationRoom(c.uid, c.nowMs);
  std::string id = c.t.create(c.uid, in.matchName, in.entryFee, in.maxPlayers, c.nowMs);
  Log::info("Backend: tournament " + id + " created");
  auto o = answered<MatchCreatedResponse>("Tournament created");
  o.id = id;
  return reply(200, o);
}

HttpResponse join(Call& c) {
  auto in = c.body<MatchJoinRequest>();
  requireRoyalRumble(in.matchType);
  requireSelf(in.userID, c.uid);
  c.t.join(c.uid, requiredId(in.matchID), c.nowMs);
  return reply(200, answered<ResponseModel>("You have joined the tournament"));
}

HttpResponse init(Call& c) {
  auto o = answered<GameStageResponse>("Stage");
  o.data = c.t.init(c.uid, requiredId(c.arg), c.nowMs);
  return reply(200, o);
}

HttpResponse submit(Call& c) {
  auto in = c.body<MatchPlayedRequest>();
  requireRoyalRumble(in.matchType);
  requireSelf(in.userID, c.uid);
  std::string id = requiredId(in.matchID);
  // The body carries a list, but a submission is one result, so an empty list is refused as well
  // as a longer one.
  if (in.scores.size() != 1) throw Refusal{400, "\"scores\" must hold exactly one score"};
  c.t.submit(c.uid, id, checkedScore(in.scores[0]), c.nowMs);
  return reply(200, answered<MatchEntryResponse>("Score submitted"));
}

HttpResponse players(Call& c) {
  std::string id = requiredId(c.arg);
  // Looked up first so that an unknown id answers 404 instead of an empty player list.
  auto found = c.t.find(id, c.uid);
  if (!found) throw Refusal{404, "Tournament not found"};
  auto o = answered<PlayersInMatchResponse>("Players");
  for (const PlayerView& p : c.t.players(id)) {
    PlayersInMatchResponse::Player row;
    row.firstName = p.firstName;
    row.lastName = p.lastName;
    row.photoUrl = p.photoUrl;
    // Other players' e-mail addresses stay private.
    row.email = p.uid == c.uid ? p.email : "";
    // The list stays empty for a player without a score, which keeps that apart from a score of 0.
    if (p.score) row.score.push_back(static_cast<int32_t>(*p.score));
    row.position = p.position;
    row.me = p.uid == c.uid;  // the asking player's own row
    // The winner's copy must be taken before the next line moves the row away.
    if (p.winner) o.winners.push_back(row);
    o.players.push_back(std::move(row));
  }
  return reply(200, o);
}

HttpResponse oneVOneGet(Call& c) {
  return c.match(c.matches.get(c.uid, requiredMatchId(c.arg), c.nowMs), "Match");
}

HttpResponse oneVOnePair(Call& c) {
  auto in = c.body<OneVOnePairRequest>({{&OneVOnePairRequest::rematchOf, kMaxId}});
  MatchView m = c.matches.pair(c.uid, in.stake, in.gameID, in.rematchOf, c.nowMs);
  // Hands the match to handle(), which writes its members once the transaction has committed.
  // While the host waits alone only the host is listed; a match that already has a client lists
  // both.
  c.paired = m;
  return c.match(m, m.state == "Waiting" ? "Waiting for an opponent" : "Paired");
}

HttpResponse oneVOneReady(Call& c) {
  auto in = c.body<OneVOneMatchRequest>();
  return c.match(c.matches.ready(c.uid, requiredMatchId(in.matchID), c.nowMs), "Ready");
}

HttpResponse oneVOneAlive(Call& c) {
  auto in = c.body<OneVOneScoreRequest>();
  const std::string id = requiredMatchId(in.matchID);
  return c.match(c.matches.alive(c.uid, id, checkedScore(in.score), c.nowMs), "Alive");
}

HttpResponse oneVOneSubmit(Call& c) {
  auto in = c.body<OneVOneScoreRequest>();
  const std::string id = requiredMatchId(in.matchID);
  return c.match(c.matches.submit(c.uid, id, checkedScore(in.score), c.nowMs), "Score submitted");
}

HttpResponse oneVOneCancel(Call& c) {
  auto in = c.body<OneVOneMatchRequest>();
  return c.match(c.matches.cancel(c.uid, requiredMatchId(in.matchID), c.nowMs), "Match cancelled");
}

// Payments: outside any transaction; `uid` is "" on the webhook.
struct Outside {
  const HttpRequest& req;
  const std::string& arg;
  const std::string& uid;
  PaymentDesk& payments;
  GamesDesk& games;
};

HttpResponse paymentWebhook(Outside& c) {
  return reply(c.payments.webhook(c.req.body, c.req.header(kSignatureHeader)));
}

HttpResponse paymentStart(Outside& c) {
  auto in = RequestBody(c.req.body).read<PaymentStartRequest>();
  return reply(c.payments.start(c.uid, in.amount, in.channel));
}

// Replays are played by the verifier's workers, outside every transaction.
HttpResponse games(Outside& c) {
  // One handler serves both game routes, so the desk gets the whole request and tells them apart
  // itself.
  return c.games.handle(c.req, c.uid);
}

HttpResponse paymentState(Outside& c) {
  return reply(c.payments.state(c.uid, c.arg));
}

// The player's book: its balances, and a claim of the kind named by the path's last segment.
HttpResponse economyBook(Call& c) {
  using json = nlohmann::json;
  // The economy exists only in a write transaction, so the routes of the book must keep
  // Store::Write although this one is a GET.
  if (!c.economy) throw Refusal{500, "Internal server error"};
  json o = {{"message", "Book"}, {"isSuccessful", true}, {"successful", true}, {"jtwToken", ""}};
  o["book"] = c.economy->balances(c.uid);
  *c.mirror = MirrorImage{c.uid};  // opened or a new day: the record follows
  HttpResponse r;
  r.status = 200;
  r.body = o.dump();
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return r;
}

// Pays out or refuses one claim; the path's segment names its kind. A claim answered with a status
// other than 200 is returned rather than thrown, so the transaction still commits. The whole
// parsed body goes along, since each kind may read its own keys from it.
HttpResponse economyClaim(Call& c) {
  using json = nlohmann::json;
  if (!c.economy) throw Refusal{500, "Internal server error"};
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so falls into the 400 below.
  const json parsed = json::parse(c.req.body.empty() ? "{}" : c.req.body, nullptr, false);
  if (!parsed.is_object()) throw Refusal{400, "The request body is not a JSON object"};
  if (c.req.body.size() > 64 * 1024) throw Refusal{413, "The request body is too large"};
  auto text = [&](const char* key) {
    auto it = parsed.find(key);
    if (it == parsed.end() || it->is_null()) return std::string();
    if (!it->is_string()) throw Refusal{400, std::string("\"") + key + "\" must be a string"};
    return it->get<std::string>();
  };
  // A claim kept for one player is never paid to another who holds this token.
  const std::string owner = text("uid");
  if (!owner.empty() && owner != c.uid) throw Refusal{403, "That is another player's claim"};
  const std::string id = text("id");
  if (id.size() > 64) throw Refusal{400, "\"id\" is too long"};
  ClaimAnswer a = c.economy->claim(c.uid, c.arg, id, parsed);
  // A repeated claim needs no new image of the player's record; a missing "repeated" key counts as
  // a first claim.
  if (!a.body.value("repeated", false)) *c.mirror = MirrorImage{c.uid};
  json o = {{"message", a.message},
            {"isSuccessful", a.status == 200},
            {"successful", a.status == 200},
            {"jtwToken", ""}};
  // Copied after the header, so a key of the same name in the claim's body replaces the header's
  // value.
  for (auto it = a.body.begin(); it != a.body.end(); ++it) o[it.key()] = *it;
  HttpResponse r;
  r.status = a.status;
  r.body = o.dump();
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return r;
}

// What the backend answers. A path that takes an id or a page matches one more segment; a
// path matched by a row without one is not tried as an id. A matched path asked with another
// method is refused with 405, any other with 404; both after the sign-in check on every
// route but the sign-in itself.
enum class Arg { None, One };
enum class Access { Anyone, Player };
// Read: answered from a read snapshot (unless a settlement is due). None: outside any
// transaction (the token is checked in a read snapshot).
enum class Store { Write, Read, None };

// A row for Store::None leaves handler null and sets outside; the other rows do the reverse.
// handle() picks the pointer by the store and does not test it, so a new row must fill the right
// one.
struct Route {
  const char* method;
  const char* path;
  Arg arg;
  HttpResponse (*handler)(Call&);
  Access access = Access::Player;
  Store store = Store::Write;
  HttpResponse (*outside)(Outside&) = nullptr;  // for Store::None
};

// The store follows what a handler does, not its HTTP method: init and the one-on-one GET run in a
// write transaction. A handler on Store::Read gets no economy. Rows that share a path must agree
// on access, because choose() looks at the first of them only, before it knows the method.
const Route kRoutes[] = {
    {"POST", paths::kSignIn, Arg::None, signIn, Access::Anyone},
    {"GET", paths::kProfile, Arg::None, profile, Access::Player, Store::Read},
    {"POST", paths::kRoyalRumbleSearch, Arg::One, search, Access::Player, Store::Read},
    {"POST", paths::kRoyalRumbleCreate, Arg::None, create},
    {"POST", paths::kRoyalRumbleJoin, Arg::None, join},
    {"GET", paths::kRoyalRumbleInit, Arg::One, init},
    {"POST", paths::kRoyalRumbleSubmit, Arg::None, submit},
    {"GET", paths::kRoyalRumblePlayers, Arg::One, players, Access::Player, Store::Read},
    {"GET", paths::kOneVOne, Arg::One, oneVOneGet},
    {"POST", paths::kOneVOnePair, Arg::None, oneVOnePair},
    {"POST", paths::kOneVOneReady, Arg::None, oneVOneReady},
    {"POST", paths::kOneVOneAlive, Arg::None, oneVOneAlive},
    {"POST", paths::kOneVOneSubmit, Arg::None, oneVOneSubmit},
    {"POST", paths::kOneVOneCancel, Arg::None, oneVOneCancel},
    {"POST", paths::kPaymentWebhook, Arg::None, nullptr, Access::Anyone, Store::None,
     paymentWebhook},
    {"POST", paths::kPaymentStart, Arg::None, nullptr, Access::Player, Store::None, paymentStart},
    {"GET", paths::kPayment, Arg::One, nullptr, Access::Player, Store::None, paymentState},
    {"POST", paths::kGameSession, Arg::None, nullptr, Access::Player, Store::None, games},
    {"POST", paths::kGames, Arg::None, nullptr, Access::Player, Store::None, games},
    {"GET", paths::kEconomyBook, Arg::None, economyBook},
    {"POST", paths::kEconomy, Arg::One, economyClaim},
};

// The rows whose path matches, and the id or page they take.
struct Found {
  std::vector<const Route*> rows;
  std::string arg;

  // Null means that the path is known but not with this method, which choose() turns into 405.
  const Route* withMethod(const std::string& method) const {
    for (const Route* r : rows)
      if (method == r->method) return r;
    return nullptr;
  }
};

// Collects rows for the path whatever their method, so that the caller can tell 404 from 405. Rows
// without an argument are tried first, and a match there ends the search.
Found findRoutes(const std::string& path) {
  Found found;
  for (const Route& r : kRoutes)
    if (r.arg == Arg::None && path == r.path) found.rows.push_back(&r);
  if (!found.rows.empty()) return found;
  // "<path>/<arg>": one non-empty segment, percent-decoded.
  for (const Route& r : kRoutes) {
    const size_t n = std::char_traits<char>::length(r.path);
    // The size test comes first, so path[n] exists and something follows the slash. For a row "/a"
    // the path "/a/7" gives "7", while "/a/" and "/ab" do not match.
    if (r.arg != Arg::One || path.size() <= n + 1 || path.compare(0, n, r.path) != 0 ||
        path[n] != '/')
      continue;
    std::string arg = urlDecode(path.substr(n + 1));
    // Tested after decoding, so an encoded slash (%2F) is refused just like a plain one.
    if (arg.find('/') != std::string::npos) continue;
    found.rows.push_back(&r);
    found.arg = std::move(arg);
  }
  return found;
}

// The row that answers `req`, and the player it is for. Refuses with 401 (on every route but
// the open ones, before anything else), 404 and 405.
template <class CheckToken>
const Route* choose(const Found& found, const HttpRequest& req, std::string& uid,
                    CheckToken checkToken) {
  // An unknown path is not open, so without a valid token it answers 401 and only a signed-in
  // player sees the 404.
  const bool open = !found.rows.empty() && found.rows.front()->access == Access::Anyone;
  if (!open) {
    std::string token = req.header("Authorization");
    // The token may come in either header; "bears" is read only when Authorization is empty.
    if (token.empty()) token = req.header("bears");
    switch (checkToken(token, uid)) {
      case Tournaments::TokenState::Valid:
        break;
      case Tournaments::TokenState::Expired:
        throw Refusal{401, "Token expired"};
      case Tournaments::TokenState::Unknown:
        throw Refusal{401, "Not signed in"};
    }
  }
  if (found.rows.empty()) throw Refusal{404, "Not found"};
  const Route* r = found.withMethod(req.method);
  if (!r) throw Refusal{405, "Method not allowed"};
  return r;
}

// Picks the store before the token is checked. A wrong method on a path whose first row is
// Store::None stays outside the write transaction, while an unknown path goes through it and is
// refused there.
Store storeOf(const Found& found, const std::string& method) {
  const Route* r = found.withMethod(method);
  if (r) return r->store;
  return !found.rows.empty() && found.rows.front()->store == Store::None ? Store::None
                                                                         : Store::Write;
}

}  // namespace

// Creates the tables in one transaction, so a failure leaves none of this run's schema changes
// behind and the exception leaves the constructor. A null clock is replaced by the system clock.
TournamentBackend::TournamentBackend(std::unique_ptr<SqlDatabase> db,
                                     std::shared_ptr<ClockSource> clock, IdTokenVerifier verify,
                                     BackendOptions options)
    : db_(std::move(db)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClockSource>()),
      verify_(std::move(verify)),
      options_(options) {
  db_->transaction([](SqlTransaction& tx) {
    Tournaments::createSchema(tx);
    OneVOne::createSchema(tx);
    Payments::createSchema(tx);
    VerifiedGames::createSchema(tx);
    Economy::createSchema(tx);
  });
  // Passes clock_, not the parameter, which may have been moved from above. The desks open their
  // own transactions, so they get the database itself.
  payments_ = std::make_unique<PaymentDesk>(*db_, clock_);
  games_ = std::make_unique<GamesDesk>(*db_, clock_);
}

// Tells whether a path belongs to this backend. It accepts more than the table holds, so some
// accepted paths end in a 401 or 404 from handle().
bool TournamentBackend::serves(const std::string& path) {
  // Every path of the table, and below "/match/" the backend's own 404s.
  return !findRoutes(path).rows.empty() || path.rfind("/match/", 0) == 0 ||
         path.rfind(std::string(paths::kPayment) + "/", 0) == 0 || path == paths::kLeaderBoard;
}

void TournamentBackend::transact(
    const std::function<void(Tournaments&, OneVOne&, Economy&, int64_t)>& fn) {
  db_->transaction([&](SqlTransaction& tx) {
    // Read inside the transaction, so time spent waiting for the write lock is already counted,
    // and one value serves all the work of the transaction.
    const int64_t nowMs = clock_->utcMillis();
    Tournaments t(tx);
    OneVOne m(tx, options_.matchLeaveTimeoutMs);
    Economy e(tx, nowMs, economyDir_);
    fn(t, m, e, nowMs);
  });
}

// Unlike a request through handle(), this and the other run methods do not settle what is due
// first; fn has to do so where it matters.
void TournamentBackend::run(const std::function<void(Tournaments&, int64_t)>& fn) {
  transact([&](Tournaments& t, OneVOne&, Economy&, int64_t nowMs) { fn(t, nowMs); });
}

void TournamentBackend::runGames(const std::function<void(VerifiedGames&)>& fn) {
  db_->transaction([&](SqlTransaction& tx) {
    VerifiedGames v(tx);
    fn(v);
  });
}

void TournamentBackend::runMatches(const std::function<void(OneVOne&, int64_t)>& fn) {
  transact([&](Tournaments&, OneVOne& m, Economy&, int64_t nowMs) { fn(m, nowMs); });
}

void TournamentBackend::runEconomy(const std::function<void(Economy&, int64_t)>& fn) {
  transact([&](Tournaments&, OneVOne&, Economy& e, int64_t nowMs) { fn(e, nowMs); });
}

// Writes the records of the given players and of those left in dirty_, and returns how many
// failed. Each player has a try block of its own, so one failure does not stop the rest. Without a
// writer it returns 0 and leaves dirty_ as it was.
int TournamentBackend::writeMirrors(const std::vector<std::string>& uids) {
  if (!mirrorWriter_) return 0;
  std::set<std::string> todo(uids.begin(), uids.end());
  {
    // The set is emptied under the lock, but the reading and writing happen after it is released,
    // so other requests are not held up. The set also drops duplicates between the two sources.
    std::lock_guard lock(dirtyMutex_);
    todo.insert(dirty_.begin(), dirty_.end());
    dirty_.clear();
  }
  int failed = 0;
  for (const auto& uid : todo) {
    try {
      MirrorImage image;
      db_->read([&](SqlTransaction& tx) {
        Economy e(tx, clock_->utcMillis(), economyDir_);
        // A player without a book leaves the image's uid empty; nothing is written then, and it
        // does not count as a failure.
        if (e.exists(uid)) image = e.mirror(uid);
      });
      if (!image.uid.empty()) mirrorWriter_(image);
    } catch (const std::exception& e) {
      // Kept for the next request's write: the book stays right, the record catches up.
      Log::error("Backend: the record of a player could not be written: " + std::string(e.what()));
      std::lock_guard lock(dirtyMutex_);
      dirty_.insert(uid);
      ++failed;
    }
  }
  return failed;
}

HttpResponse TournamentBackend::handle(const HttpRequest& req) {
  try {
    const Found found = findRoutes(req.path());
    const Store store = storeOf(found, req.method);
    if (store == Store::None) {
      std::string uid;
      // The token check has its own short snapshot, closed before the route runs, so the desk
      // works with no transaction open around it.
      const Route* r = choose(found, req, uid, [&](const std::string& token, std::string& who) {
        auto state = Tournaments::TokenState::Unknown;
        db_->read([&](SqlTransaction& tx) {
          state = Tournaments(tx).checkToken(token, clock_->utcMillis(), who);
        });
        return state;
      });
      Outside call{req, found.arg, uid, *payments_, *games_};
      return r->outside(call);
    }
    HttpResponse out;
    std::optional<MatchView> paired;
    std::optional<MirrorImage> mirror;
    if (store == Store::Read) {
      // In one read snapshot, unless a settlement is due: then in the write transaction below.
      bool due = false;
      db_->read([&](SqlTransaction& tx) {
        Tournaments t(tx);
        OneVOne m(tx, options_.matchLeaveTimeoutMs);
        const int64_t nowMs = clock_->utcMillis();
        // Checked in the same snapshot the answer would come from. When something is due the
        // handler is not run here at all, only later in the write transaction, so it does not run
        // twice.
        due = t.anyDue(nowMs) || m.anyDue(nowMs);
        if (!due) out = route(req, t, m, nullptr, nowMs, paired, mirror);
      });
      if (!due) return out;
    }
    transact([&](Tournaments& t, OneVOne& m, Economy& e, int64_t nowMs) {
      // Settling comes before the route, so the handler sees the final results and balances. If
      // the handler then throws, the settlements are rolled back with everything else and are left
      // for a later write transaction.
      int settled = t.settleDue(nowMs);
      if (settled > 0) Log::info("Backend: settled " + std::to_string(settled) + " tournaments");
      int left = m.settleDue(nowMs);
      if (left > 0) Log::info("Backend: settled " + std::to_string(left) + " left matches");
      // The handler only marks whose record must follow; the full image is taken below, after the
      // handler's last change to the book.
      out = route(req, t, m, &e, nowMs, paired, mirror);
      // The record's image as this transaction leaves the book.
      if (mirror && mirrorWriter_) *mirror = e.mirror(mirror->uid);
    });
    // After the commit: the record shows the book (a failed write is retried later).
    if (mirror && mirrorWriter_) {
      // The exception is caught here because the book is already committed: passed on, it would
      // turn a successful claim into a 500 answer.
      try {
        mirrorWriter_(*mirror);
      } catch (const std::exception& ex) {
        Log::error("Backend: the record of a player could not be written: " +
                   std::string(ex.what()));
        std::lock_guard lock(dirtyMutex_);
        dirty_.insert(mirror->uid);
      }
    }
    std::vector<std::string> retry;
    {
      std::lock_guard lock(dirtyMutex_);
      // Naming one player is enough, as writeMirrors() adds the rest of dirty_ itself. The round
      // is skipped when this request's own player is in the set, for instance because the write
      // above has just failed, so that it is not repeated at once.
      if (!dirty_.empty() && !(mirror && dirty_.count(mirror->uid)))
        retry.push_back(*dirty_.begin());
    }
    if (!retry.empty()) writeMirrors(retry);
    // After the commit: the live record learns who may use it.
    if (paired && membersWriter_) {
      std::vector<std::pair<std::string, std::string>> members{{paired->host.uid, "host"}};
      if (paired->client) members.emplace_back(paired->client->uid, "client");
      // A failure is only logged: the pairing is committed and the player still gets the match.
      try {
        membersWriter_(paired->gameId, paired->id, members);
      } catch (const std::exception& e) {
        Log::error("Backend: the members of match " + paired->id +
                   " could not be written: " + e.what());
      }
    }
    return out;
  } catch (const Refusal& r) {
    return refused(r);
  } catch (const SqlError& e) {
    // SqlError derives from std::exception, so it must be caught before it. The storage message
    // goes to the log, while the client sees a fixed text: 503 when trying again may help,
    // otherwise 500.
    Log::error(std::string("Backend: storage error: ") + e.what());
    return refused(e.busy() ? Refusal{503, "The backend is busy; try again"}
                            : Refusal{500, "Internal server error"});
  } catch (const std::exception& e) {
    Log::error(std::string("Backend: ") + e.what());
    return refused(Refusal{500, "Internal server error"});
  }
}

// Runs the handler inside the transaction that the caller has opened; economy is null in a read
// snapshot. The token is checked in that same transaction and at the same nowMs as the handler's
// work. What the handler leaves in paired and mirror is for the caller to act on after the commit.
HttpResponse TournamentBackend::route(const HttpRequest& req, Tournaments& t, OneVOne& matches,
                                      Economy* economy, int64_t nowMs,
                                      std::optional<MatchView>& paired,
                                      std::optional<MirrorImage>& mirror) {
  Found found = findRoutes(req.path());
  Call call{req, std::move(found.arg), "", t, matches, nowMs, paired, *this, economy, &mirror};
  const Route* r = choose(found, req, call.uid, [&](const std::string& token, std::string& uid) {
    return t.checkToken(token, nowMs, uid);
  });
  return r->handler(call);
}

}  // namespace pobo::cloud::backend
