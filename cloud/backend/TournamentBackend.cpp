#include "cloud/backend/TournamentBackend.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>

#include "platform/log/Log.h"

namespace pobo::cloud::backend {
namespace {

using Ordered = nlohmann::ordered_json;
using nlohmann::json;

constexpr const char* kMatchPrefix = "/match/royal-rumble/";
constexpr const char* kOneVOnePrefix = "/match/one-v-one/";
constexpr const char* kPaymentsPrefix = "/payments/";
constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxText = 256;  // bytes of a name, e-mail or picture address
constexpr size_t kMaxId = 64;

Ordered header(bool ok, const std::string& message) {
  Ordered o = Ordered::object();
  o["message"] = message;
  o["isSuccessful"] = ok;
  o["successful"] = ok;
  o["jtwToken"] = "";
  return o;
}

HttpResponse reply(int status, const Ordered& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return r;
}

HttpResponse refused(const Refusal& r) {
  return reply(r.status, header(false, r.message));
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The request body as a JSON object; a missing key reads as its default, a key of the wrong
// type is refused.
class Body {
 public:
  explicit Body(const std::string& text) {
    if (text.size() > kMaxBody) throw Refusal{413, "The request body is too large"};
    value_ = json::parse(text.empty() ? "{}" : text, nullptr, false);
    if (value_.is_discarded() || !value_.is_object())
      throw Refusal{400, "The request body is not a JSON object"};
  }
  std::string text(const char* key, size_t limit = kMaxText) const {
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return "";
    if (!it->is_string()) throw Refusal{400, std::string("\"") + key + "\" must be a string"};
    std::string s = it->get<std::string>();
    if (s.size() > limit) throw Refusal{400, std::string("\"") + key + "\" is too long"};
    return s;
  }
  int64_t integer(const char* key) const {
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return 0;
    return integerOf(*it, key);
  }
  const json& raw(const char* key) const {
    static const json none;
    auto it = value_.find(key);
    return it == value_.end() ? none : *it;
  }
  bool flag(const char* key) const {
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw Refusal{400, std::string("\"") + key + "\" must be true or false"};
    return it->get<bool>();
  }
  static int64_t integerOf(const json& v, const char* key) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned() &&
        v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(v.get<uint64_t>());
    throw Refusal{400, std::string("\"") + key + "\" must be a whole number"};
  }

 private:
  json value_;
};

void requireRoyalRumble(const Body& body) {
  if (body.text("matchType") != "RoyalRumble")
    throw Refusal{400, "\"matchType\" must be \"RoyalRumble\""};
}

// The player's own id in a body: empty (the token names the player) or the same player.
void requireSelf(const Body& body, const std::string& uid) {
  std::string claimed = body.text("userID");
  if (!claimed.empty() && claimed != uid) throw Refusal{403, "That is another player's id"};
}

std::string requiredId(const std::string& id) {
  if (id.empty()) throw Refusal{400, "\"matchID\" is missing"};
  if (id.size() > kMaxId) throw Refusal{404, "Tournament not found"};
  return id;
}

// "<prefix><rest>" -> decoded rest, for the paths that end in a page or an id.
bool tail(const std::string& path, const std::string& prefix, std::string& rest) {
  if (!startsWith(path, prefix.c_str()) || path.size() == prefix.size()) return false;
  rest = urlDecode(path.substr(prefix.size()));
  return rest.find('/') == std::string::npos;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

Ordered matchObject(const TournamentView& t, int64_t nowMs) {
  Ordered o = Ordered::object();
  o["id"] = t.id;
  o["name"] = t.name;
  o["entryFee"] = t.entryFee;
  o["startTime"] = t.startMs;
  o["matchStatus"] = t.settled                                ? "settled"
                     : nowMs >= t.startMs + kTournamentMillis ? "finished"
                     : t.players >= t.limit                   ? "full"
                                                              : "open";
  o["registered"] = t.registered;
  o["matchState"] = t.submittedByMe ? "submitted"
                    : t.started     ? "playing"
                    : t.registered  ? "joined"
                                    : "not joined";
  o["numberOfCompetitors"] = t.players;
  o["winners"] = joinedNames(t.winners);
  o["competitorLimit"] = t.limit;
  // Per player: "started" once this player fetched the stage, "finished" once they submitted.
  o["hasStarted"] = t.started;
  o["hasFinished"] = t.submittedByMe;
  o["matchEnded"] = t.settled;
  return o;
}

Ordered profileAnswer(const Profile& p, const std::string& message) {
  Ordered o = header(true, message);
  o["firstName"] = p.firstName;
  o["lastName"] = p.lastName;
  o["email"] = p.email;
  o["loginProvider"] = "facebook";
  o["walletBalance"] = p.balance;
  o["wins"] = p.wins;
  o["losses"] = p.losses;
  o["draws"] = p.draws;
  o["highestScore"] = p.highestScore;
  return o;
}

Ordered halfObject(const MatchHalf& h) {
  Ordered o = Ordered::object();
  o["id"] = h.uid;
  o["name"] = h.name;
  o["photo"] = h.photoUrl;
  o["ready"] = h.ready;
  o["score"] = h.score.value_or(0);
  o["submitted"] = h.submitted;
  return o;
}

// The match as its member `uid` sees it. "prize" is what the winner gets (both stakes).
Ordered matchData(const MatchView& m, const std::string& uid) {
  Ordered o = Ordered::object();
  o["matchID"] = m.id;
  o["gameID"] = m.gameId;
  o["stake"] = m.stake;
  o["fee"] = m.fee;
  o["state"] = m.state;
  o["role"] = m.roleOf(uid);
  o["host"] = halfObject(m.host);
  o["client"] = m.client ? halfObject(*m.client) : Ordered(nullptr);
  o["winnerID"] = m.winner;
  o["prize"] = 2 * m.stake;
  return o;
}

std::string requiredMatchId(const std::string& id) {
  if (id.empty()) throw Refusal{400, "\"matchID\" is missing"};
  if (id.size() > kMaxId) throw Refusal{404, "Match not found"};
  return id;
}

int64_t matchScore(const Body& body) {
  int64_t score = body.integer("score");
  if (score > std::numeric_limits<int32_t>::max())
    throw Refusal{422, "The score does not fit the time played"};
  return score;
}

}  // namespace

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
  });
  payments_ = std::make_unique<PaymentDesk>(*db_, clock_);
}

bool TournamentBackend::serves(const std::string& path) {
  return path == "/auth/facebook" || path == "/user" || startsWith(path, "/match/") ||
         path == "/leader-board" || startsWith(path, kPaymentsPrefix);
}

void TournamentBackend::transact(const std::function<void(Tournaments&, OneVOne&, int64_t)>& fn) {
  db_->transaction([&](SqlTransaction& tx) {
    Tournaments t(tx);
    OneVOne m(tx, options_.matchLeaveTimeoutMs);
    fn(t, m, clock_->utcMillis());
  });
}

void TournamentBackend::run(const std::function<void(Tournaments&, int64_t)>& fn) {
  transact([&](Tournaments& t, OneVOne&, int64_t nowMs) { fn(t, nowMs); });
}

void TournamentBackend::runMatches(const std::function<void(OneVOne&, int64_t)>& fn) {
  transact([&](Tournaments&, OneVOne& m, int64_t nowMs) { fn(m, nowMs); });
}

namespace {

// Requests that change nothing (unless a settlement is due first).
bool readsOnly(const HttpRequest& req) {
  const std::string path = req.path();
  if (req.method == "GET")
    return path == "/user" || startsWith(path, "/match/royal-rumble/players/");
  return req.method == "POST" && startsWith(path, "/match/royal-rumble/search/");
}

}  // namespace

HttpResponse TournamentBackend::handle(const HttpRequest& req) {
  try {
    // Payments call the payment service, never inside a transaction.
    if (startsWith(req.path(), kPaymentsPrefix)) return routePayments(req);
    HttpResponse out;
    std::optional<MatchView> paired;
    if (readsOnly(req)) {
      // In one read snapshot, unless a settlement is due: then in the write transaction below.
      bool due = false;
      db_->read([&](SqlTransaction& tx) {
        Tournaments t(tx);
        OneVOne m(tx, options_.matchLeaveTimeoutMs);
        const int64_t nowMs = clock_->utcMillis();
        due = t.anyDue(nowMs) || m.anyDue(nowMs);
        if (!due) out = route(req, t, m, nowMs, paired);
      });
      if (!due) return out;
    }
    transact([&](Tournaments& t, OneVOne& m, int64_t nowMs) {
      int settled = t.settleDue(nowMs);
      if (settled > 0) Log::info("Backend: settled " + std::to_string(settled) + " tournaments");
      int left = m.settleDue(nowMs);
      if (left > 0) Log::info("Backend: settled " + std::to_string(left) + " left matches");
      out = route(req, t, m, nowMs, paired);
    });
    // After the commit: the live record learns who may use it.
    if (paired && membersWriter_) {
      std::vector<std::pair<std::string, std::string>> members{{paired->host.uid, "host"}};
      if (paired->client) members.emplace_back(paired->client->uid, "client");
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
    Log::error(std::string("Backend: storage error: ") + e.what());
    return refused(e.busy() ? Refusal{503, "The backend is busy; try again"}
                            : Refusal{500, "Internal server error"});
  } catch (const std::exception& e) {
    Log::error(std::string("Backend: ") + e.what());
    return refused(Refusal{500, "Internal server error"});
  }
}

HttpResponse TournamentBackend::route(const HttpRequest& req, Tournaments& t, OneVOne& matches,
                                      int64_t nowMs, std::optional<MatchView>& paired) {
  const std::string path = req.path();
  const std::string& method = req.method;
  auto expect = [&](const char* m) {
    if (method != m) throw Refusal{405, "Method not allowed"};
  };

  if (path == "/auth/facebook") {
    expect("POST");
    std::string uid;
    switch (verify_ ? verify_(req.header("Authorization"), nowMs, uid) : IdTokenState::Unknown) {
      case IdTokenState::Valid:
        break;
      case IdTokenState::Expired:
        throw Refusal{401, "The cloud sign-in has expired"};
      case IdTokenState::Unknown:
        throw Refusal{401, "Sign in to the cloud first"};
    }
    Body body(req.body);
    std::string claimed = body.text("id");
    if (!claimed.empty() && claimed != uid) throw Refusal{403, "That is another player's id"};
    Profile who;
    who.uid = uid;
    who.firstName = body.text("firstName");
    who.lastName = body.text("lastName");
    who.email = body.text("email");
    who.photoUrl = body.text("photoUrl", 2048);
    t.signIn(who, nowMs);
    std::string token = t.issueToken(uid, nowMs, options_.tokenLifetimeSeconds * 1000);
    Ordered answer = profileAnswer(*t.profile(uid), "Signed in");
    answer["jtwToken"] = token;
    return reply(200, answer);
  }

  // Everything else is for a signed-in player.
  std::string token = req.header("Authorization");
  if (token.empty()) token = req.header("bears");
  std::string uid;
  switch (t.checkToken(token, nowMs, uid)) {
    case Tournaments::TokenState::Valid:
      break;
    case Tournaments::TokenState::Expired:
      throw Refusal{401, "Token expired"};
    case Tournaments::TokenState::Unknown:
      throw Refusal{401, "Not signed in"};
  }

  if (startsWith(path, kOneVOnePrefix)) return routeOneVOne(req, uid, matches, nowMs, paired);

  if (path == "/user") {
    expect("GET");
    auto p = t.profile(uid);
    if (!p) throw Refusal{404, "Unknown player"};
    return reply(200, profileAnswer(*p, "Profile"));
  }

  std::string rest;
  if (tail(path, std::string(kMatchPrefix) + "search/", rest)) {
    expect("POST");
    if (rest.empty() || rest.size() > 6 ||
        rest.find_first_not_of("0123456789") != std::string::npos)
      throw Refusal{400, "The page must be a page number"};
    int page = std::stoi(rest);
    Body body(req.body);
    SearchFilter f;
    f.on = body.flag("filter");
    f.minFee = body.integer("minimumAmount");
    f.maxFee = body.integer("maximumAmount");
    f.minPlayers = body.integer("minimumPlayers");
    f.maxPlayers = body.integer("maximumPlayers");
    SearchPage found = t.search(uid, f, page, nowMs);
    Ordered o = header(true, "Tournaments");
    const int64_t n = static_cast<int64_t>(found.items.size());
    const int64_t pages = (found.total + kPageSize - 1) / kPageSize;
    const bool last = int64_t{page} + 1 >= pages;
    o["number"] = page;
    o["size"] = kPageSize;
    o["numberOfElements"] = n;
    Ordered content = Ordered::array();
    for (const auto& item : found.items) content.push_back(matchObject(item, nowMs));
    o["content"] = std::move(content);
    o["hasContent"] = n > 0;
    o["isFirst"] = page == 0;
    o["isLast"] = last;
    o["hasNext"] = !last;
    o["hasPrevious"] = page > 0;
    o["totalPages"] = pages;
    o["getTotalElements"] = found.total;
    return reply(200, o);
  }
  if (path == std::string(kMatchPrefix) + "create") {
    expect("POST");
    Body body(req.body);
    requireRoyalRumble(body);
    std::string name = body.text("matchName", 1024);
    std::string id =
        t.create(uid, name, body.integer("entryFee"), body.integer("maxPlayers"), nowMs);
    Log::info("Backend: tournament " + id + " created");
    Ordered o = header(true, "Tournament created");
    o["id"] = id;
    return reply(200, o);
  }
  if (path == std::string(kMatchPrefix) + "join") {
    expect("POST");
    Body body(req.body);
    requireRoyalRumble(body);
    requireSelf(body, uid);
    std::string id = requiredId(body.text("matchID"));
    t.join(uid, id, nowMs);
    return reply(200, header(true, "You have joined the tournament"));
  }
  if (tail(path, std::string(kMatchPrefix) + "init/", rest)) {
    expect("GET");
    std::string stage = t.init(uid, requiredId(rest), nowMs);
    Ordered o = header(true, "Stage");
    o["data"] = stage;
    return reply(200, o);
  }
  if (path == std::string(kMatchPrefix) + "submit") {
    expect("POST");
    Body body(req.body);
    requireRoyalRumble(body);
    requireSelf(body, uid);
    std::string id = requiredId(body.text("matchID"));
    const json& scores = body.raw("scores");
    if (!scores.is_array() || scores.size() != 1)
      throw Refusal{400, "\"scores\" must hold exactly one score"};
    int64_t score = Body::integerOf(scores[0], "scores");
    if (score > std::numeric_limits<int32_t>::max())
      throw Refusal{422, "The score does not fit the time played"};
    t.submit(uid, id, score, nowMs);
    return reply(200, header(true, "Score submitted"));
  }
  if (tail(path, std::string(kMatchPrefix) + "players/", rest)) {
    expect("GET");
    std::string id = requiredId(rest);
    auto found = t.find(id, uid);
    if (!found) throw Refusal{404, "Tournament not found"};
    Ordered players = Ordered::array(), winners = Ordered::array();
    for (const PlayerView& p : t.players(id)) {
      Ordered o = Ordered::object();
      o["firstName"] = p.firstName;
      o["lastName"] = p.lastName;
      o["photoUrl"] = p.photoUrl;
      // Other players' e-mail addresses stay private.
      o["email"] = p.uid == uid ? p.email : "";
      o["score"] = p.score ? Ordered::array({*p.score}) : Ordered::array();
      o["position"] = p.position;
      if (p.winner) winners.push_back(o);
      players.push_back(std::move(o));
    }
    Ordered o = header(true, "Players");
    o["winners"] = std::move(winners);
    o["players"] = std::move(players);
    return reply(200, o);
  }
  throw Refusal{404, "Not found"};
}

HttpResponse TournamentBackend::routePayments(const HttpRequest& req) {
  const std::string verb = urlDecode(req.path().substr(std::strlen(kPaymentsPrefix)));
  auto answer = [](const DeskAnswer& a) {
    Ordered o = header(a.ok, a.message);
    for (auto it = a.fields.begin(); it != a.fields.end(); ++it) o[it.key()] = it.value();
    return reply(a.status, o);
  };
  if (verb == "webhook") {
    if (req.method != "POST") throw Refusal{405, "Method not allowed"};
    return answer(payments_->webhook(req.body, req.header(kSignatureHeader)));
  }
  if (verb.empty() || verb.find('/') != std::string::npos) throw Refusal{404, "Not found"};
  std::string token = req.header("Authorization");
  if (token.empty()) token = req.header("bears");
  std::string uid;
  Tournaments::TokenState state = Tournaments::TokenState::Unknown;
  db_->read([&](SqlTransaction& tx) {
    state = Tournaments(tx).checkToken(token, clock_->utcMillis(), uid);
  });
  if (state == Tournaments::TokenState::Expired) throw Refusal{401, "Token expired"};
  if (state != Tournaments::TokenState::Valid) throw Refusal{401, "Not signed in"};
  if (verb == "start") {
    if (req.method != "POST") throw Refusal{405, "Method not allowed"};
    Body body(req.body);
    return answer(payments_->start(uid, body.integer("amount"), body.text("channel")));
  }
  if (req.method != "GET") throw Refusal{405, "Method not allowed"};
  return answer(payments_->state(uid, verb));
}

HttpResponse TournamentBackend::routeOneVOne(const HttpRequest& req, const std::string& uid,
                                             OneVOne& matches, int64_t nowMs,
                                             std::optional<MatchView>& paired) {
  const std::string verb = urlDecode(req.path().substr(std::strlen(kOneVOnePrefix)));
  if (verb.empty() || verb.find('/') != std::string::npos) throw Refusal{404, "Not found"};
  auto answer = [&](const MatchView& m, const std::string& message) {
    Ordered o = header(true, message);
    o["data"] = matchData(m, uid);
    return reply(200, o);
  };
  const bool posted =
      verb == "pair" || verb == "ready" || verb == "alive" || verb == "submit" || verb == "cancel";
  if (!posted) {
    if (req.method != "GET") throw Refusal{405, "Method not allowed"};
    return answer(matches.get(uid, requiredMatchId(verb), nowMs), "Match");
  }
  if (req.method != "POST") throw Refusal{405, "Method not allowed"};
  Body body(req.body);
  if (verb == "pair") {
    MatchView m = matches.pair(uid, body.integer("stake"), body.text("gameID"),
                               body.text("rematchOf", kMaxId), nowMs);
    paired = m;
    return answer(m, m.state == "Waiting" ? "Waiting for an opponent" : "Paired");
  }
  const std::string id = requiredMatchId(body.text("matchID"));
  if (verb == "ready") return answer(matches.ready(uid, id, nowMs), "Ready");
  if (verb == "alive") return answer(matches.alive(uid, id, matchScore(body), nowMs), "Alive");
  if (verb == "submit")
    return answer(matches.submit(uid, id, matchScore(body), nowMs), "Score submitted");
  return answer(matches.cancel(uid, id, nowMs), "Match cancelled");
}

}  // namespace pobo::cloud::backend
