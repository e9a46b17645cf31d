/*
 * Answers the local cloud's HTTP requests: a JSON tree database with access rules and ETags,
 * sign-up and sign-in, token exchange, a configured location answer, and paths handed on to the
 * tournament backend. handle() routes by path and turns exceptions into error answers, while
 * stream() opens event streams on the tree and passes other requests to handle(). Database reads,
 * writes and streams identify their caller through resolveCaller(), which also limits unknown
 * credentials per address. The tree store is shared by the accounts, the streams and the callbacks
 * given to the backend, so the constructor wires these together and the destructor takes them
 * apart in order.
 */
#include "cloud/LocalCloud.h"

#include <algorithm>

#include "cloud/BoundedJson.h"
#include "cloud/CloudServer.h"
#include "cloud/Metrics.h"
#include "cloud/Password.h"
#include "cloud/SecureRandom.h"
#include "cloud/backend/LocalBackend.h"
#include "platform/http/InProcessTransport.h"
#include "platform/log/Log.h"

namespace pobo::cloud {
namespace {

const char* kJsonType = "application/json; charset=utf-8";

// An empty body gets no Content-Type header.
HttpResponse reply(int status, const std::string& body) {
  HttpResponse r;
  r.status = status;
  r.body = body;
  if (!body.empty()) r.headers.emplace_back("Content-Type", kJsonType);
  return r;
}

// An indent of -1 makes dump() write compact JSON on one line; 2 gives the "pretty" form.
HttpResponse jsonReply(int status, const Json& body, int indent = -1) {
  return reply(status, body.dump(indent));
}

HttpResponse dbError(int status, const std::string& text) {
  return jsonReply(status, Json{{"error", text}});
}

// The identity service's error form; the code is the part of the message before " : ".
HttpResponse authError(const std::string& message) {
  std::string reason = message.substr(0, message.find(" : "));
  return jsonReply(
      400, Json{{"error",
                 {{"code", 400},
                  {"message", message},
                  {"errors",
                   Json::array(
                       {{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}})}}}});
}

// Has neither body nor Content-Type, as 204 and 304 answers need.
HttpResponse noContent(int status) {
  HttpResponse r;
  r.status = status;
  return r;
}

bool sameSecret(const std::string& a, const std::string& b) {
  // Constant time for equal lengths; the length itself is not secret.
  if (a.size() != b.size()) return false;
  // The differences of all byte pairs are gathered, so the loop runs to the end wherever the first
  // mismatch lies; diff stays 0 only when each pair is equal.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The size test comes first because size_t would wrap round if the tail were longer than the text.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The first of several equal names wins. A missing name gives "", just as an empty value does, so
// a caller that must tell the two apart passes `present`.
std::string param(const std::vector<std::pair<std::string, std::string>>& params,
                  const std::string& name, bool* present = nullptr) {
  for (const auto& [k, v] : params)
    if (k == name) {
      if (present) *present = true;
      return v;
    }
  if (present) *present = false;
  return "";
}

// A refusal raised inside a write transaction: the transaction rolls back, this is answered.
struct Refusal {
  // The complete answer, so the code that throws chooses status, body and headers such as the
  // ETag.
  HttpResponse response;
};

// Stored leaves below a normalized tree.
size_t countLeaves(const Json& tree) {
  // Null counts 0 and a plain value 1; objects count only what is in them.
  // {"a":1,"b":{"c":2,"d":3}} gives 1 + 2 = 3, and an empty object gives 0.
  if (tree.is_null()) return 0;
  if (!tree.is_object()) return 1;
  size_t n = 0;
  for (const auto& child : tree) n += countLeaves(child);
  return n;
}

// The node's children that `q` can answer from, read without the rest where the order allows:
// an indexed child order reads the index, key order and shallow read only the child keys.
Json selectChildren(TreeStore::Reader& rd, const Path& path, const Query& q) {
  // Null when the order is not by child or that child has no index; the branches below then choose
  // how much to read.
  const IndexSpec* index = q.order == Query::Order::Child ? findIndex(path, q.child) : nullptr;
  std::vector<std::string> keys;
  if (index) {
    // These children are candidates: callers still pass the result through runQuery() for the
    // final filter and limit.
    keys = rd.indexed(*index, q);
  } else if (q.order == Query::Order::Key || q.shallow) {
    auto all = rd.childKeys(path);
    if (all.empty()) return rd.get(path);  // a leaf or nothing
    // Each child stands here as `true`, which is enough for a query by key to choose among the
    // names before any value is loaded.
    Json names = Json::object();
    for (auto& k : all) names[k] = true;
    if (q.shallow) return names;
    const Json chosen = runQuery(q, names);
    for (auto it = chosen.begin(); it != chosen.end(); ++it) keys.push_back(it.key());
  } else {
    // Ordering by value, or by a child without an index, needs the children's contents, so the
    // whole node is read.
    return rd.get(path);
  }
  // Loads just the chosen children; one that reads as null is left out instead of appearing as a
  // null entry.
  Json node = Json::object();
  for (const auto& k : keys) {
    Path child = path;
    child.push_back(k);
    Json v = rd.get(child);
    if (!v.is_null()) node[k] = std::move(v);
  }
  return node;
}

// The address given to requests that carry no peer header. The limits on unknown credentials and
// on new accounts are skipped for it.
const char* kInProcess = "in-process";
const char* kBadJson = "Invalid data; couldn't parse JSON object, array, or value.";
const char* kDenied = "Permission denied";

}  // namespace

// The "info" node that a new data store starts with. The two leaderboard switches are the text
// "true", not JSON booleans.
Json LocalCloud::defaultInfo() {
  return Json{{"version", 9},
              {"paydate", 0},
              {"invite_reward", 50},
              {"gold", 5000},
              {"silver", 3000},
              {"bronze", 1500},
              {"extra1", 1000},
              {"extra2", 500},
              {"win_gold", 1},
              {"win_silver", 1},
              {"win_bronze", 1},
              {"win_extra1", 2},
              {"win_extra2", 5},
              {"minimum", 100},
              {"gem_leaderboard", "true"},
              {"cash_leaderboard", "true"}};
}

// `options` is moved into options_ first, so the later initializers read options_. Members are
// built in the order the class declares them: options_ and clock_ must be declared before
// backend_, whose initializer uses both.
LocalCloud::LocalCloud(LocalCloudOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : std::make_shared<SystemClockSource>()),
      store_(options_.dataFile, Json{{"info", defaultInfo()}}),
      identity_(store_, options_.tokenLifetimeSeconds),
      backend_(backend::backendFor(options_.dataFile, clock_, identity_, options_.backend)),
      throttle_(options_.newAccountsPerAddress) {
  if (store_.created()) Log::info("Local cloud: new data store with the default info node");
  backend_->setMembersWriter([this](const std::string& gameId, const std::string& matchId,
                                    const std::vector<std::pair<std::string, std::string>>& who) {
    // Runs before the write below and not inside it, because the sweep opens a write of its own.
    sweepMatchRecords(now());
    // Each member under a key of its own: the host's pairing and the client's may write here
    // in either order, and neither may take the other's place.
    store_.write([&](TreeStore::Writer& w) {
      // The 5 is the depth of the value's place, one for each path segment: matches, gameId,
      // matchId, members, uid.
      for (const auto& [uid, role] : who)
        w.set({"matches", gameId, matchId, "members", uid},
              normalize(Json(role), nullptr, now(), 5));
    });
  });
  setUpPayments();
  backend_->setEconomy(economyDirectory(),
                       [this](const backend::MirrorImage& m) { writeMirror(m); });
  // The callback tells the hub whether a stream's credential still holds. It reads through the
  // hub's own reader, so the token is judged in the same state of the store as the rest of that
  // read.
  streams_ = std::make_unique<StreamHub>(
      store_,
      [this](TreeStore::Reader& rd, const Caller& who, const std::string& credential) {
        // Only a player's ID token has a lifetime to recheck; the operator and callers without
        // credentials pass.
        if (who.kind != Caller::Kind::Player) return true;
        std::string uid;
        return Identity::verify(rd, credential, now(), uid) == Identity::TokenState::Valid &&
               uid == who.uid;
      },
      options_.streams);
}

// Builds the lookups through which the backend reads the tree. Each one opens a read of its own,
// so two calls in a row may see different states of the store. They hold `this` and must not be
// called once this object is gone.
backend::EconomyDirectory LocalCloud::economyDirectory() {
  backend::EconomyDirectory d;
  d.record = [this](const std::string& uid) {
    // The uid becomes a path segment, so one that is no valid key is answered with null before it
    // reaches the store.
    if (!validKey(uid)) return Json();
    return store_.read([&](TreeStore::Reader& rd) { return rd.get({"users", uid}); });
  };
  d.codeOwner = [this](const std::string& code) -> std::optional<backend::CodeOwner> {
    // Without this, an empty code would match a record whose refID is the empty text.
    if (code.empty()) return std::nullopt;
    Query q;
    q.order = Query::Order::Child;
    q.child = {"refID"};
    q.equalTo = Json(code);
    q.limitToFirst = 1;
    // selectChildren() narrows the users by the refID index where there is one; runQuery() then
    // applies equalTo and the limit, leaving at most one record.
    Json found = store_.read(
        [&](TreeStore::Reader& rd) { return runQuery(q, selectChildren(rd, {"users"}, q)); });
    if (!found.is_object() || found.empty()) return std::nullopt;
    const Json& rec = found.begin().value();
    backend::CodeOwner o;
    o.uid = found.begin().key();
    // A name that is missing or not text leaves o.name as it was made; the owner is still
    // reported.
    if (rec.is_object() && rec.contains("name") && rec["name"].is_string())
      o.name = rec["name"].get<std::string>();
    return o;
  };
  d.info = [this] { return store_.read([](TreeStore::Reader& rd) { return rd.get({"info"}); }); };
  d.claimsOf = [this](const std::string& code) {
    std::vector<std::string> out;
    // As with the uid above, an unusable code yields an empty list without a read.
    if (!validKey(code)) return out;
    store_.read([&](TreeStore::Reader& rd) {
      out = rd.childKeys({"invites", code});
      return 0;
    });
    return out;
  };
  return d;
}

// Copies one version of a player's book into the tree. The version check and all sets share one
// write, so two mirrors cannot interleave and none lands in part.
void LocalCloud::writeMirror(const backend::MirrorImage& m) {
  if (!validKey(m.uid)) return;
  store_.write([&](TreeStore::Writer& w) {
    // A later book's mirror may have landed first: an older one never replaces it.
    const Json have = w.get({"users", m.uid, "bookVersion"});
    // An equal version is skipped too, so repeating a mirror changes nothing: with 7 stored,
    // images 6 and 7 are dropped and 8 is written. A missing or non-integer bookVersion lets the
    // image through.
    if (have.is_number_integer() && have.get<int64_t>() >= m.version) return;
    // Read once, so all values of this image are normalized with the same time.
    const int64_t nowMs = now();
    // Fields are set one by one, so those of the record that the image does not name stay. The 3
    // is the depth of users/uid/field.
    for (auto it = m.user.begin(); it != m.user.end(); ++it)
      w.set({"users", m.uid, it.key()}, normalize(*it, Json(), nowMs, 3));
    // These paths are taken whole from the image, with their own length as the depth.
    for (const auto& [path, value] : m.others)
      w.set(path, normalize(value, Json(), nowMs, path.size()));
  });
}

// Routes are tried from top to bottom and the first match answers. Exceptions from any of them end
// here as an error answer, with the details going to the log only.
HttpResponse LocalCloud::handle(const HttpRequest& req) {
  try {
    std::string path = req.path();
    const std::string& m = req.method;
    std::string db = kDatabasePath;
    // Compared with the slash included, so a longer name that merely starts with the same text
    // does not match. The rest is handed on with its leading slash.
    if (path.compare(0, db.size() + 1, db + "/") == 0) return database(req, path.substr(db.size()));
    if (path == "/generate_204" && (m == "GET" || m == "HEAD")) return noContent(204);
    if (path == "/json" && (m == "GET" || m == "HEAD")) return geolocation();
    if (path == "/local/login" && m == "POST") return localLogin(req, false);
    if (path == "/local/signup" && m == "POST") return localLogin(req, true);
    if (path == "/v1/accounts:signInWithIdp" && m == "POST") return signInWithIdp(req);
    if (path == "/v1/token" && m == "POST") return refreshToken(req);
    // Asked before the test payment service, so a path that both serve goes to the backend.
    if (backend::TournamentBackend::serves(path)) return backend_->handle(req);
    // testPayments_ exists only when the test service is switched on; otherwise such a path falls
    // through to the 404.
    if (testPayments_ && TestPaymentService::serves(path)) return testPayments_->handle(req);
    return dbError(404, "Not found");
  } catch (const SqliteError& e) {
    Log::error(std::string("Local cloud: storage error: ") + e.what());
    // SQLite keeps the primary code in the low byte of an extended one: 261 & 0xff is 5, so this
    // variant of "busy" is still recognized.
    int base = e.code() & 0xff;
    // Busy or locked: nothing was written, the caller may try again.
    if (base == 5 || base == 6) return dbError(503, "Service unavailable");
    return dbError(500, "Internal server error");
  } catch (const std::exception& e) {
    Log::error(std::string("Local cloud: ") + e.what());
    return dbError(500, "Internal server error");
  }
}

LocalCloud::~LocalCloud() {
  // The streams' credential check calls back into this object, so they end while its members are
  // still there.
  streams_.reset();
  // Calls to the test service in progress finish before it goes.
  backend_->payments().configure({});
  // The transport's handler holds a plain pointer to testPayments_, so it has to go before that
  // member is destroyed. The gateway was given a share of the transport as well, which is why the
  // payments are reset first.
  testPaymentsTransport_.reset();
}

// Chooses one of three setups: the built-in test service, which wins when both are set; a
// configured service, which needs a base URL and an HTTP client; or none. configure() is called in
// each case, with an empty setup when payments are off.
void LocalCloud::setUpPayments() {
  const PaymentOptions& o = options_.payments;
  backend::PaymentSetup setup;
  if (o.testService) {
    // One currency is settled here for both the test service and the gateway, so the two agree.
    const std::string currency = o.service.currency.empty() ? "NGN" : o.service.currency;
    // Requests made by the test service go straight to the backend, past the routing of handle().
    testPayments_ = std::make_unique<TestPaymentService>(
        backend_->database(), clock_, currency,
        [this](const HttpRequest& r) { return backend_->handle(r); });
    // The lambdas below keep this plain pointer, which is valid for as long as testPayments_ is.
    TestPaymentService* test = testPayments_.get();
    testPaymentsTransport_ = std::make_shared<InProcessTransport>(
        [test](const HttpRequest& r) { return test->handle(r); }, 4);
    backend::PaymentServiceConfig c;
    // The host is only a name: the in-process transport hands the request to the test service, so
    // nothing goes over the network. The prefix is the part of the path that belongs to that
    // service.
    c.baseUrl = std::string("http://local.pobo") + TestPaymentService::kPrefix;
    c.currency = currency;
    c.secretKey = test->secretKey();
    setup.gateway = std::make_shared<backend::PaymentGateway>(c, testPaymentsTransport_);
    setup.testMode = true;
    setup.checkoutAllowed = [test](const std::string& url) { return test->ownsCheckout(url); };
    Log::info("Local cloud: payments go to the built-in test service (no money moves)");
  } else if (!o.service.baseUrl.empty() && o.http) {
    backend::PaymentServiceConfig c = o.service;
    // With no checkout origin configured, checkout pages must come from the same origin as the
    // service's base URL.
    if (c.checkoutOrigin.empty()) c.checkoutOrigin = backend::PaymentDesk::httpsOrigin(c.baseUrl);
    const std::string origin = backend::PaymentDesk::httpsOrigin(c.checkoutOrigin);
    setup.gateway = std::make_shared<backend::PaymentGateway>(c, o.http);
    // Captures the origin by value, as the callback outlives this function. The slash must follow
    // the origin directly, so the bare origin or one followed by "?" is refused; an empty origin
    // refuses every URL.
    setup.checkoutAllowed = [origin](const std::string& url) {
      return !origin.empty() && backend::PaymentDesk::httpsOrigin(url) == origin &&
             url.size() > origin.size() && url[origin.size()] == '/';
    };
    Log::info("Local cloud: payments go to the configured payment service");
  } else {
    Log::info("Local cloud: payments are off (no payment service is set)");
  }
  backend_->payments().configure(std::move(setup));
}

// Works out who is asking. A response means the request is refused; nullopt means it may go on,
// with `who` filled in, or left as it was when there are no credentials. With `within`, the token
// is looked up through the reader the caller already holds.
std::optional<HttpResponse> LocalCloud::resolveCaller(const std::string* auth,
                                                      const std::string& address,
                                                      TreeStore::Reader* within, int64_t nowMs,
                                                      Caller& who) {
  // No credentials is no error: the access rules decide what such a caller may do. An empty
  // "auth=" does count as a credential and is checked below.
  if (!auth) return std::nullopt;
  // Wrong credentials from one address pause its credentials for a while (the game's own
  // in-process calls have no address to pause).
  LoginThrottle::Ticket ticket = 0;
  // The try is reserved before the credential is looked at, so guesses sent together each count.
  // In-process calls skip this and keep ticket 0. A nonzero result is the wait in milliseconds.
  if (int64_t wait =
          address == kInProcess ? 0 : throttle_.reserveCredential(address, nowMs, ticket)) {
    HttpResponse r = dbError(429, "Too many unknown credentials; try again later");
    // Rounded up to whole seconds, so the caller does not return too early: 1500 ms gives (1500 +
    // 999) / 1000 = 2.
    r.headers.emplace_back("Retry-After", std::to_string((wait + 999) / 1000));
    return r;
  }
  // An unset operator secret switches this role off; without the first test, an empty "auth="
  // would equal it.
  if (!options_.operatorSecret.empty() && sameSecret(*auth, options_.operatorSecret)) {
    throttle_.giveBack(ticket);
    who.kind = Caller::Kind::Operator;
    return std::nullopt;
  }
  std::string uid;
  auto state =
      within ? Identity::verify(*within, *auth, nowMs, uid) : identity_.verify(*auth, nowMs, uid);
  if (state == Identity::TokenState::Unknown) {
    // Only an unknown credential uses up the reserved try.
    throttle_.keep(ticket);
    return dbError(401, "Could not parse auth token.");
  }
  // An expired token was once issued here and is no guess, so it costs nothing, though the request
  // is still refused.
  throttle_.giveBack(ticket);
  if (state == Identity::TokenState::Expired) return dbError(401, "Auth token is expired");
  who.kind = Caller::Kind::Player;
  who.uid = uid;
  return std::nullopt;
}

// Opens an event stream on one node. Requests that do not ask for one, or whose path lies outside
// the database, get an ordinary answer from handle().
std::optional<HttpResponse> LocalCloud::stream(const HttpRequest& req,
                                               const std::shared_ptr<HttpStreamSink>& sink) {
  std::string path = req.path();
  std::string db = kDatabasePath;
  if (!wantsEventStream(req) || path.compare(0, db.size() + 1, db + "/") != 0) return handle(req);
  try {
    std::string rawPath = path.substr(db.size());
    if (!endsWith(rawPath, ".json")) return dbError(404, "Not found");
    // The 5 is the length of ".json", so "/info.json" names the node "/info".
    auto at = splitPath(rawPath.substr(0, rawPath.size() - 5), true);
    if (!at) return dbError(400, "Invalid path: Invalid token in path");
    const auto params = pobo::parseQuery(req.query());
    // Filters and orders are refused, not ignored, since a client would otherwise take the whole
    // node for the filtered one.
    for (const auto& [k, v] : params)
      if (k != "auth" && k != "print" && k != "ns")
        return dbError(400, "Only whole nodes are streamed; \"" + k + "\" is not supported");
    bool hasAuth = false;
    std::string auth = param(params, "auth", &hasAuth);
    const int64_t nowMs = now();
    // The callback refers to locals of this function, so the hub may call it only while open()
    // runs. It gets the hub's reader, which ties the token check to that same read.
    return streams_->open(
        *at, auth,
        [&](TreeStore::Reader& rd, Caller& who) {
          return resolveCaller(hasAuth ? &auth : nullptr, clientAddress(req), &rd, nowMs, who);
        },
        sink);
  } catch (const SqliteError& e) {
    // Unlike in handle(), each storage error is answered with 503 here, whatever its code.
    Log::error(std::string("Local cloud: storage error: ") + e.what());
    return dbError(503, "Service unavailable");
  } catch (const std::exception& e) {
    Log::error(std::string("Local cloud: ") + e.what());
    return dbError(500, "Internal server error");
  }
}

// Removes from the tree the records of matches that ended more than the grace period ago. The
// backend's database tells which have ended; sweptUntilMs_ remembers how far earlier sweeps came,
// so each one looks only at the time after that.
void LocalCloud::sweepMatchRecords(int64_t nowMs) {
  // Held for the whole sweep, so two of them cannot move the window at once.
  std::lock_guard lock(sweepMutex_);
  // At most one sweep a minute, unless the clock went back. After one at 100000, a call at 130000
  // returns, while calls at 160000 and at 90000 sweep. A negative lastSweepMs_ means there was
  // none yet.
  if (lastSweepMs_ >= 0 && nowMs - lastSweepMs_ < 60000 && nowMs >= lastSweepMs_) return;
  // Set before the work, so a sweep that fails is not tried again at once; its window is unchanged
  // and is covered next time.
  lastSweepMs_ = nowMs;
  constexpr int64_t kBatch = 500;
  std::vector<backend::OneVOne::RecordKey> ended;
  // The list is collected first, so the database read is over before the tree's write begins.
  backend_->database().read([&](backend::SqlTransaction& tx) {
    ended = backend::OneVOne::endedBetween(tx, sweptUntilMs_, nowMs - kMatchRecordGraceMs, kBatch);
  });
  if (ended.empty()) return;
  store_.write([&](TreeStore::Writer& w) {
    // Setting null removes the node. A record whose ids are no valid keys is passed over, and the
    // window moves on past it.
    for (const auto& m : ended)
      if (validKey(m.gameId) && validKey(m.id)) w.set({"matches", m.gameId, m.id}, nullptr);
    return 0;
  });
  // A full batch leaves the rest for the next sweep (from the last one removed).
  sweptUntilMs_ = static_cast<int64_t>(ended.size()) < kBatch ? nowMs - kMatchRecordGraceMs
                                                              : ended.back().endedMs;
}

// Makes a 20-character key: 8 characters of time, then 12 random ones. The alphabet is in ASCII
// order, so sorting the keys as text sorts them by creation; changing its order would break that.
std::string LocalCloud::pushId(int64_t nowMs) {
  static const char* chars = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  std::lock_guard lock(pushMutex_);
  if (nowMs <= lastPushMs_) {
    // Same (or an earlier) millisecond: count up so ids keep increasing.
    nowMs = lastPushMs_;
    // Adds one to the twelve digits as a base-64 number, from the right: a digit at 63 becomes 0
    // and carries, so an ending of 5, 63 turns into 6, 0.
    int i = 11;
    while (i >= 0 && lastPushRandom_[i] == 63) lastPushRandom_[i--] = 0;
    // Below zero, all twelve digits were 63 and are now 0; the time part then moves up by one so
    // that the id still grows.
    if (i >= 0)
      ++lastPushRandom_[i];
    else
      ++nowMs;
  } else {
    // Keeping the low six bits gives digits from 0 to 63; a byte of 200 becomes 8.
    auto bytes = secureRandomBytes(12);
    for (int i = 0; i < 12; ++i) lastPushRandom_[i] = bytes[i] & 63;
  }
  // Stores the time actually used, which may be ahead of the clock; later calls count on from it
  // until the clock has passed it.
  lastPushMs_ = nowMs;
  std::string id(20, '-');
  int64_t t = nowMs;
  // Filled from the right, the lowest digit first. For t = 65 the last two digits are both 1,
  // which gives "------00".
  for (int i = 7; i >= 0; --i) {
    id[i] = chars[t % 64];
    t /= 64;
  }
  for (int i = 0; i < 12; ++i) id[8 + i] = chars[lastPushRandom_[i]];
  return id;
}

// Serves one node or query of the tree. Reads are answered from a single snapshot. Writes are
// measured, then the caller is identified, then the body is parsed and turned into (path, value)
// pairs, which are checked and stored in one transaction.
HttpResponse LocalCloud::database(const HttpRequest& req, const std::string& rawPath) {
  if (!endsWith(rawPath, ".json")) return dbError(404, "Not found");
  auto pathOpt = splitPath(rawPath.substr(0, rawPath.size() - 5), true);
  if (!pathOpt) return dbError(400, "Invalid path: Invalid token in path");
  const Path path = std::move(*pathOpt);
  const auto params = pobo::parseQuery(req.query());
  const std::string& method = req.method;
  const bool silent = param(params, "print") == "silent";
  const int indent = param(params, "print") == "pretty" ? 2 : -1;
  const bool wantEtag = req.header("X-Firebase-ETag") == "true";
  const std::string ifMatch = req.header("if-match");
  // One time for the whole request: token check, normalized values, sweep and push id all start
  // from it.
  const int64_t nowMs = now();

  // Who is asking.
  Caller who;
  bool hasAuth = false;
  std::string auth = param(params, "auth", &hasAuth);
  // Fills `who` as a side effect, so it must run before any access rule is asked.
  auto whoAsks = [&](TreeStore::Reader* within = nullptr) {
    return resolveCaller(hasAuth ? &auth : nullptr, clientAddress(req), within, nowMs, who);
  };

  if (method == "GET" || method == "HEAD") {
    if (!ifMatch.empty()) return dbError(400, "if-match is not supported on GET requests");
    Query q;
    try {
      q = parseQuery(params);
    } catch (const QueryError& e) {
      return dbError(400, e.message);
    }
    // Worked out early so the node is not loaded for a query that will be refused, but reported
    // only after the rules have been asked.
    const bool unindexed = q.order == Query::Order::Child && !AccessRules::indexed(path, q.child);
    // Carries the outcome out of the read, so the answers are built after the snapshot is let go.
    struct Read {
      std::optional<HttpResponse> refused;
      bool allowed = false;
      Json node;
    };
    // Token, rules and node in one snapshot.
    Read r = store_.read([&](TreeStore::Reader& rd) {
      Read out;
      if ((out.refused = whoAsks(&rd))) return out;
      // Rules may depend on other nodes; the callback reads those from this same snapshot.
      out.allowed = AccessRules::mayRead(who, path, q, [&](const Path& p) { return rd.get(p); });
      if (out.allowed && !unindexed)
        out.node = q.active() ? selectChildren(rd, path, q) : rd.get(path);
      return out;
    });
    if (r.refused) return *r.refused;
    // The rules come first: a caller learns nothing about paths they may not read.
    if (!r.allowed) return dbError(401, kDenied);
    if (unindexed)
      return dbError(400, "Index not defined, add \".indexOn\": \"" +
                              encodePath(q.child).substr(1) + "\", for path \"" +
                              displayPath(path) + "\", to the rules");
    if (q.active()) {
      // selectChildren() may return more than was asked for, so the query is run on its result.
      Json answer = runQuery(q, r.node);
      // An empty list means no restriction. The fields are cut after the query has run, because it
      // may order or filter by one that is then left out. A child that is no object comes out as
      // {}.
      const auto fields = AccessRules::visibleFields(who, path);
      if (!fields.empty() && answer.is_object())
        for (auto& [key, child] : answer.items()) {
          Json kept = Json::object();
          for (const auto& f : fields)
            if (child.is_object() && child.contains(f)) kept[f] = child[f];
          child = std::move(kept);
        }
      return jsonReply(200, answer, indent);
    }
    // Tags are taken from the wire form, here and in the if-match check of a write, so a tag
    // handed out by a read fits a later PUT or DELETE.
    Json wire = toWire(r.node);
    HttpResponse resp;
    std::string inm = req.header("If-None-Match");
    if (wantEtag || !inm.empty()) {
      std::string tag = etagOf(wire);
      // The caller already holds this value, so it gets the tag again and no body.
      if (!inm.empty() && inm == tag) {
        resp = noContent(304);
        resp.headers.emplace_back("ETag", tag);
        return resp;
      }
      resp = jsonReply(200, wire, indent);
      if (wantEtag) resp.headers.emplace_back("ETag", tag);
      return resp;
    }
    return jsonReply(200, wire, indent);
  }

  if (method != "PUT" && method != "PATCH" && method != "POST" && method != "DELETE")
    return dbError(405, "Method not allowed");
  if (!ifMatch.empty() && (method == "PATCH" || method == "POST"))
    return dbError(400, "if-match is only supported on PUT and DELETE requests");

  // The body is counted as it is read, before it is parsed or anyone is asked: a huge one
  // costs a pass over its first bytes, never a tree in proportion to its size.
  const std::string tooMany = "Data to write has more than " + std::to_string(kMaxLeavesPerWrite) +
                              " values; write it in smaller parts.";
  if (method != "DELETE") {
    // Nulls and containers are allowed beside the leaves (deletions, nesting); the stored
    // leaves are counted exactly once the bounded tree is normalized.
    const JsonLimits limits{2 * kMaxLeavesPerWrite, 2 * kMaxLeavesPerWrite, kMaxDepth + 1};
    switch (measureJson(req.body, limits).result) {
      case JsonMeasure::Result::Ok:
        break;
      case JsonMeasure::Result::Malformed:
        return dbError(400, kBadJson);
      case JsonMeasure::Result::TooMany:
        return dbError(400, tooMany);
      case JsonMeasure::Result::TooDeep:
        return dbError(400, "Invalid data; path is deeper than 32 levels.");
    }
  }
  // Who asks comes before the bounded parse; where the write goes, too, when the path says.
  if (auto refused = whoAsks()) return *refused;
  // A PATCH names its real targets in the body, so it is checked once those are known. A POST is
  // checked here at the parent and later at its new child.
  if (method != "PATCH" && !AccessRules::mayWriteAt(who, path)) return dbError(401, kDenied);
  // Stays null for DELETE, which from here on runs as a PUT of null.
  Json body;
  if (method != "DELETE") {
    // Parses without exceptions; a body that fails comes back as a discarded value.
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return dbError(400, kBadJson);
  }
  // The writes: (location, value) pairs; PATCH has one per named child.
  std::vector<std::pair<Path, const Json*>> writes;
  std::string pushed;
  if (method == "PATCH") {
    if (!body.is_object())
      return dbError(400,
                     "Invalid data; couldn't parse JSON object. Are you sending a JSON object "
                     "with valid key names?");
    for (auto it = body.begin(); it != body.end(); ++it) {
      // A key may be a path of its own: "a/b" in a PATCH of /x writes /x/a/b. Empty segments and
      // slashes at either end are refused.
      auto rel = splitPath(it.key(), false);
      if (!rel || rel->empty() || it.key().find("//") != std::string::npos ||
          it.key().front() == '/' || it.key().back() == '/')
        return dbError(400, "Invalid data; couldn't parse key beginning at \"" +
                                utf8Prefix(it.key(), 40) + "\".");
      Path full = path;
      full.insert(full.end(), rel->begin(), rel->end());
      // Points into `body`, which must stay unchanged until the transaction is over.
      writes.emplace_back(std::move(full), &it.value());
    }
    // In sorted order a path is followed directly by those below it, so comparing neighbours finds
    // every overlap. Such pairs are refused because the result would depend on which was written
    // first.
    std::vector<Path> sorted;
    for (auto& w : writes) sorted.push_back(w.first);
    std::sort(sorted.begin(), sorted.end());
    // Written as i + 1 < size() because an empty update leaves no paths, and size() - 1 would then
    // wrap round.
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
      if (isPrefix(sorted[i], sorted[i + 1]))
        return dbError(400, "Invalid data; a path in the update is an ancestor of another path.");
  } else if (method == "POST") {
    pushed = pushId(nowMs);
    Path full = path;
    full.push_back(pushed);
    writes.emplace_back(std::move(full), &body);
  } else {
    writes.emplace_back(path, &body);
  }
  size_t leaves = 0;
  // A trial run outside the transaction, with null as the old value: it counts the leaves of all
  // writes together and catches bad values early. The values that are stored get normalized again
  // against the current node.
  for (auto& [at, value] : writes) {
    if (at.size() > kMaxDepth) return dbError(400, "Invalid path: path is deeper than 32 levels");
    try {
      leaves += countLeaves(normalize(*value, nullptr, nowMs, at.size()));
    } catch (const WriteRefused& e) {
      return dbError(400, e.message);
    }
  }
  // Bounded work per request: one write never holds the store for long.
  if (leaves > kMaxLeavesPerWrite) return dbError(400, tooMany);

  // The full targets are known only now: the children of a PATCH and the new key of a POST.
  for (auto& w : writes)
    if (!AccessRules::mayWriteAt(who, w.first)) return dbError(401, kDenied);
  // A player's halves of matches: ended ones go after their grace period, and those left
  // together stay within one record's size.
  std::vector<backend::OneVOne::RecordKey> halves;
  // Looks at the full paths, so a PATCH sent higher up that reaches into a half counts as well.
  const bool writesHalf = who.kind == Caller::Kind::Player &&
                          std::any_of(writes.begin(), writes.end(), [](const auto& w) {
                            return w.first.size() >= 4 && w.first[0] == "matches";
                          });
  if (writesHalf) {
    // Sweeping first frees the space of matches past their grace period before the player's total
    // is measured.
    sweepMatchRecords(nowMs);
    // Read before the tree's write begins, with the same grace limit as the sweep.
    backend_->database().read([&](backend::SqlTransaction& tx) {
      halves = backend::OneVOne::recordsOf(tx, who.uid, nowMs - kMatchRecordGraceMs);
    });
  }

  Json written;  // the single node's new value (PUT, POST, DELETE)
  try {
    // The pairs are checked and set one after the other, so a later child of a PATCH is judged
    // against a tree that already holds the earlier ones. A throw undoes them all.
    written = store_.write([&](TreeStore::Writer& wr) {
      Json last;
      for (auto& [at, value] : writes) {
        Json before = wr.get(at);
        // Compared inside the transaction, so no other write can come between this check and the
        // set. Only PUT and DELETE get here with a tag, so there is a single pair.
        if (!ifMatch.empty()) {
          Json wireBefore = toWire(before);
          std::string tag = etagOf(wireBefore);
          if (tag != ifMatch) {
            // The answer carries the current value: only for callers who may read it.
            if (!AccessRules::mayRead(who, at, Query{}, [&](const Path& p) { return wr.get(p); }))
              throw Refusal{dbError(401, kDenied)};
            HttpResponse r = jsonReply(412, wireBefore);
            r.headers.emplace_back("ETag", tag);
            throw Refusal{std::move(r)};
          }
        }
        // Normalized against the value that is there now, and the rules below judge this result,
        // not the raw body.
        Json after = normalize(*value, before, nowMs, at.size());
        if (!AccessRules::mayChange(who, at, before, after,
                                    [&](const Path& p) { return wr.get(p); }))
          throw Refusal{dbError(401, kDenied)};
        // The limit is 2 because one hit may be the caller's own record; with 1, that record could
        // hide another player's. Needs the refID index on users, as findIndex() is dereferenced
        // directly.
        auto takenByOther = [&](const std::string& code) {
          Query byCode;
          byCode.order = Query::Order::Child;
          byCode.child = {"refID"};
          byCode.equalTo = code;
          byCode.limitToFirst = 2;
          for (const auto& key : wr.indexed(*findIndex({"users"}, {"refID"}), byCode))
            if (key != who.uid) return true;
          return false;
        };
        if (!AccessRules::referralCodeMayChange(who, at, before, after, takenByOther))
          throw Refusal{dbError(401, kDenied)};
        // Set before the size checks below, which measure what the store then holds.
        wr.set(at, after);
        last = std::move(after);
      }
      // A player's own record, and their half of a match, stay within its size.
      if (who.kind == Caller::Kind::Player) {
        // Measured after all writes, so the whole record counts and not just the part sent: a
        // small field is refused when it takes the record over the limit. The operator is not
        // bound by this.
        for (auto& [at, value] : writes)
          if ((at.size() >= 2 && at[0] == "users" &&
               wr.storedBytes({"users", at[1]}) > kMaxPlayerRecordBytes) ||
              (at.size() >= 4 && at[0] == "matches" &&
               wr.storedBytes({at[0], at[1], at[2], at[3]}) > kMaxPlayerRecordBytes))
            throw Refusal{dbError(400, "Data to write exceeds the record's size limit of " +
                                           std::to_string(kMaxPlayerRecordBytes / 1024) + " KiB.")};
        if (writesHalf) {
          // The player's halves in all listed matches together are held to the same limit as one
          // record, so spreading data over several matches gains nothing.
          int64_t total = 0;
          for (const auto& m : halves)
            if (validKey(m.gameId) && validKey(m.id))
              total += wr.storedBytes({"matches", m.gameId, m.id, who.uid});
          if (total > kMaxPlayerRecordBytes)
            throw Refusal{dbError(400, "Data to write exceeds the player's match storage of " +
                                           std::to_string(kMaxPlayerRecordBytes / 1024) + " KiB.")};
        }
      }
      return last;
    });
  } catch (const Refusal& r) {
    return r.response;
  } catch (const WriteRefused& e) {
    // Normalizing against the current value can still refuse what the trial run let through.
    return dbError(400, e.message);
  }

  HttpResponse resp;
  if (silent) {
    resp = noContent(204);
  } else if (method == "PATCH") {
    // A PATCH echoes the body as it was sent, not the normalized values that were stored.
    resp = jsonReply(200, body, indent);
  } else if (method == "POST") {
    resp = jsonReply(200, Json{{"name", pushed}}, indent);
  } else {
    resp = jsonReply(200, toWire(written), indent);
  }
  // Left out for PATCH, where `written` holds only the last child's value. For a POST the tag is
  // that of the new child.
  if (wantEtag && method != "PATCH") resp.headers.emplace_back("ETag", etagOf(toWire(written)));
  return resp;
}

// With no key configured, each request passes. Otherwise a missing "key" reads as "" and cannot
// equal the configured one.
bool LocalCloud::apiKeyOk(const HttpRequest& req) const {
  if (options_.apiKey.empty()) return true;
  return sameSecret(param(pobo::parseQuery(req.query()), "key"), options_.apiKey);
}

// Signs a player in or up and answers with an access token, which signInWithIdp() exchanges for an
// ID token. Each try is reserved with the throttle before the password work and then kept or given
// back by its outcome, so each path after a reservation has to settle it.
HttpResponse LocalCloud::localLogin(const HttpRequest& req, bool signUp) {
  Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object())
    return dbError(400, "Expected a JSON object {displayName, email, password}");
  std::string name, email, password, newPassword;
  for (auto [key, out] :
       {std::pair{"displayName", &name}, std::pair{"email", &email},
        std::pair{"password", &password}, std::pair{"newPassword", &newPassword}}) {
    // A missing field stays empty and is judged further down. The limit counts bytes, so text with
    // two-byte letters reaches it at 128 of them.
    if (!body.contains(key)) continue;
    if (!body[key].is_string() || body[key].get_ref<const std::string&>().size() > 256)
      return dbError(400, std::string(key) + " must be text of at most 256 bytes");
    *out = body[key].get<std::string>();
  }
  const std::string shortPassword =
      "password must have at least " + std::to_string(kMinPasswordBytes) + " characters";
  // What the request shows by itself is answered before anything is counted or derived.
  if (password.empty()) return dbError(400, "password is missing");
  // Tries are counted under the account's own key, so changing case or adding blanks around the
  // address does not start a new count.
  const std::string account = Identity::loginKey(email);
  if (signUp && account.empty()) return dbError(400, "email is missing");
  if (signUp && password.size() < kMinPasswordBytes) return dbError(400, shortPassword);
  const std::string address = clientAddress(req);
  const int64_t nowMs = now();
  // Rounds the wait up to whole minutes: 61000 ms gives (61000 + 59999) / 60000 = 2.
  auto tooMany = [](const std::string& what, int64_t wait) {
    return dbError(429,
                   what + "; try again in " + std::to_string((wait + 59999) / 60000) + " minutes");
  };
  // The attempt is counted before its password is looked at, so attempts sent together cannot
  // all pass the limit.
  LoginThrottle::Ticket attempt = 0, created = 0;
  if (int64_t wait = throttle_.reserve(account, address, nowMs, attempt)) {
    Log::info("Local cloud: local login refused, too many failed attempts");
    Metrics::process().loginRefused("throttled");
    return tooMany("Too many sign-in attempts", wait);
  }
  // New accounts are counted per remote address; the game's own in-process cloud has none.
  if (signUp && address != kInProcess) {
    if (int64_t wait = throttle_.reserveNewAccount(address, nowMs, created)) {
      // No password was looked at, so the try reserved above is returned.
      throttle_.giveBack(attempt);
      Log::info("Local cloud: sign-up refused, too many new accounts from one address");
      return tooMany("Too many new accounts from this address", wait);
    }
  }
  auto login = signUp ? identity_.signUp(name, email, password, nowMs)
                      : identity_.signIn(email, password, newPassword, name, nowMs);
  using Status = Identity::Login::Status;
  const bool ok = login.status == Status::Ok;
  // A right password (or a server too busy to check one) costs no attempt; a sign-up that made
  // no account costs no new account.
  const bool rightPassword = ok || login.status == Status::ChangeNeeded ||
                             (!signUp && login.status == Status::PasswordTooShort);
  // What is kept as a failed try is a wrong password, but also a taken address or a missing
  // password or email. A new password that is too short at sign-in is not, since the current one
  // was right.
  if (rightPassword || login.status == Status::Busy)
    throttle_.giveBack(attempt);
  else
    throttle_.keep(attempt);
  // Zero for sign-ins and in-process sign-ups, which reserved no new account.
  if (created) {
    if (ok)
      throttle_.keep(created);
    else
      throttle_.giveBack(created);
  }
  // Each status has its case and there is no default, so a compiler that warns about switches will
  // point to a status added later.
  switch (login.status) {
    case Status::PasswordNeeded:
      return dbError(400, "password is missing");
    case Status::EmailNeeded:
      return dbError(400, "email is missing");
    case Status::PasswordTooShort:
      return dbError(400, shortPassword);
    case Status::Busy: {
      Log::info("Local cloud: local login refused, the password checks are all busy");
      HttpResponse r = dbError(503, "The server is busy; try again in a moment");
      r.headers.emplace_back("Retry-After", "1");
      return r;
    }
    case Status::Taken:
      Log::info("Local cloud: sign-up for an address that has an account");
      return dbError(409, "An account with this e-mail address exists; sign in instead");
    case Status::ChangeNeeded:
      // The "reason" field lets a client tell this from other refusals and ask for a new password.
      return jsonReply(403, Json{{"error", "Choose a new password for this account"},
                                 {"reason", "password_change"}});
    case Status::WrongPassword:
      Metrics::process().loginRefused("wrong_password");
      Log::info("Local cloud: local login with a wrong password");
      return dbError(401, "Wrong e-mail address or password");
    case Status::Ok:
      break;
  }
  Log::info(signUp ? "Local cloud: new local account" : "Local cloud: local login");
  return jsonReply(200, Json{{"access_token", login.token}, {"token_type", "bearer"}});
}

// The peer header must be set on remote requests before they get here, as the limits per address
// depend on it.
std::string LocalCloud::clientAddress(const HttpRequest& req) {
  std::string address = req.header(kPeerHeader);
  return address.empty() ? kInProcess : address;
}

// Exchanges the access token from localLogin() for an ID token and a refresh token, in the request
// and answer form of the public identity service.
HttpResponse LocalCloud::signInWithIdp(const HttpRequest& req) {
  if (!apiKeyOk(req)) return authError("API key not valid. Please pass a valid API key.");
  Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object()) return authError("INVALID_ARGUMENT : Invalid JSON payload received.");
  if (!body.contains("postBody") || !body["postBody"].is_string())
    return authError("INVALID_IDP_RESPONSE : postBody is missing");
  // postBody is form-encoded text inside the JSON, so it is taken apart like a query string.
  auto form = pobo::parseQuery(body["postBody"].get<std::string>());
  // The one provider name accepted, although the token itself was issued by this local cloud.
  if (param(form, "providerId") != "facebook.com")
    return authError("INVALID_PROVIDER_ID : Provider Id is not supported.");
  std::string accessToken = param(form, "access_token");
  if (accessToken.empty()) return authError("INVALID_IDP_RESPONSE : access_token is missing");
  auto r = identity_.signIn(accessToken, now());
  if (!r) return authError("INVALID_IDP_RESPONSE : The access token is not valid.");
  Log::info("Local cloud: signed in " + r->uid);
  // expiresIn goes out as text, not as a number.
  return jsonReply(200, Json{{"kind", "identitytoolkit#VerifyAssertionResponse"},
                             {"providerId", "facebook.com"},
                             {"localId", r->uid},
                             {"federatedId", "local:" + r->uid},
                             {"displayName", r->displayName},
                             {"email", r->email},
                             {"emailVerified", false},
                             {"photoUrl", r->photoUrl},
                             {"idToken", r->idToken},
                             {"refreshToken", r->refreshToken},
                             {"expiresIn", std::to_string(r->expiresInSeconds)}});
}

// Takes the fields from a JSON object or from a form-encoded body, and answers with a new ID
// token.
HttpResponse LocalCloud::refreshToken(const HttpRequest& req) {
  if (!apiKeyOk(req)) return authError("API key not valid. Please pass a valid API key.");
  std::string grant, token;
  // A form body does not parse as a JSON object, which sends it to the form branch below.
  Json asJson = Json::parse(req.body, nullptr, false);
  if (asJson.is_object()) {
    for (auto [key, out] : {std::pair{"grant_type", &grant}, std::pair{"refresh_token", &token}}) {
      if (!asJson.contains(key)) continue;
      if (!asJson[key].is_string())
        return authError("INVALID_ARGUMENT : " + std::string(key) + " must be text");
      *out = asJson[key].get<std::string>();
    }
  } else {
    auto form = pobo::parseQuery(req.body);
    grant = param(form, "grant_type");
    token = param(form, "refresh_token");
  }
  if (grant != "refresh_token") return authError("INVALID_GRANT_TYPE");
  if (token.empty()) return authError("MISSING_REFRESH_TOKEN");
  auto r = identity_.refresh(token, now());
  if (!r) return authError("INVALID_REFRESH_TOKEN");
  // The new ID token is sent under two names, access_token and id_token, so a client may read
  // either.
  return jsonReply(200, Json{{"access_token", r->idToken},
                             {"expires_in", std::to_string(r->expiresInSeconds)},
                             {"token_type", "Bearer"},
                             {"refresh_token", r->refreshToken},
                             {"id_token", r->idToken},
                             {"user_id", r->uid},
                             {"project_id", "pobo-local"}});
}

// The same answer for each caller: city, continent and country come from the options, not from the
// request's address. The other fields are present but empty, so a client that expects them finds
// text.
HttpResponse LocalCloud::geolocation() const {
  return jsonReply(200, Json{{"businessName", ""},
                             {"businessWebsite", ""},
                             {"city", options_.city},
                             {"continent", options_.continent},
                             {"country", options_.country},
                             {"countryCode", ""},
                             {"ipName", ""},
                             {"ipType", ""},
                             {"isp", ""},
                             {"lat", ""},
                             {"lon", ""},
                             {"org", ""},
                             {"query", ""},
                             {"region", ""},
                             {"status", "success"}});
}

}  // namespace pobo::cloud
