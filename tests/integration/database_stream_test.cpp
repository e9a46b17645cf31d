// Streamed reads of the database: the REST client's listeners against the local cloud, both
// in-process (the game's bundled cloud) and over loopback HTTP (pobo-cloud's server).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "net/CurlTransport.h"
#include "net/RestDatabase.h"
#include "platform/http/FaultyTransport.h"
#include "platform/http/InProcessTransport.h"
#include "platform/time/Clock.h"

namespace pobo {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Drives database listeners through a real local cloud and checks what they hear: events, whole
// values and the reason they end. The fixture builds a LocalCloud on a fresh SQLite file and a
// hand-driven clock, then reaches it through either an in-process transport or a loopback server
// with curl, with a FaultyTransport wrapped around it to drop streams and count requests. Listener
// callbacks append to a Heard on other threads while the test writes through separate clients and
// waits for the matching entry. Tests wait for the first event or value before they write, because
// a write made earlier could be folded into that first snapshot and shift the counts. Two tests at
// the end need no cloud and build their own small transport.
const std::string kOperator = "operator-secret-stream-tests";

// Picks the transport in SetUp. With InProcess server_ stays null, so a test that stops or
// restarts the server can run only with Loopback.
enum class Via { InProcess, Loopback };

const char* kindName(StreamEvent::Kind k) {
  switch (k) {
    case StreamEvent::Kind::Put:
      return "put";
    case StreamEvent::Kind::Patch:
      return "patch";
    case StreamEvent::Kind::Cancel:
      return "cancel";
    case StreamEvent::Kind::AuthRevoked:
      return "auth_revoked";
  }
  return "?";
}

// What one listener heard, in order; the test waits for it.
class Heard {
 public:
  // The callback holds a bare pointer to this object, so a Heard must outlive its listener. Tests
  // declare it before the listener handle, which is then destroyed first.
  StreamEventDone events() {
    return [this](const StreamEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(Json{{"kind", kindName(e.kind)}, {"path", e.path}, {"data", e.data}});
      cv_.notify_all();
    };
  }
  std::function<void(const Json&)> values() {
    return [this](const Json& v) {
      std::lock_guard lock(mutex_);
      values_.push_back(v);
      cv_.notify_all();
    };
  }
  StreamEnd ends() {
    return [this](const std::string& why) {
      std::lock_guard lock(mutex_);
      ends_.push_back(why);
      cv_.notify_all();
    };
  }
  // Waits (bounded) until `until` holds for what was heard.
  bool waitFor(const std::function<bool(const Heard&)>& until,
               std::chrono::milliseconds limit = 10s) {
    // The predicate runs with mutex_ held, so it must read the public fields directly; calling
    // eventList() or its siblings from it would lock the same non-recursive mutex again. On a
    // timeout the result is the predicate's last answer, so an entry that arrives at the limit
    // still counts.
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return until(*this); });
  }
  // Returns a copy taken under the lock, so the test can compare it while callbacks go on
  // appending.
  Json eventList() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  Json valueList() {
    std::lock_guard lock(mutex_);
    return values_;
  }
  std::vector<std::string> endList() {
    std::lock_guard lock(mutex_);
    return ends_;
  }

  // Public for the predicates given to waitFor, which already hold the lock. Anywhere else use the
  // copying accessors.
  Json events_ = Json::array();
  Json values_ = Json::array();
  std::vector<std::string> ends_;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Counts puts of the whole node, which is how a connection starts: one for the first connection
// and one more for each reconnect. Puts below the node, such as "/b", do not count, but replacing
// the node or its parent would. Reads the fields without locking, so call it only inside waitFor.
size_t wholePuts(const Heard& h) {
  size_t n = 0;
  for (auto& e : h.events_) n += e["kind"] == "put" && e["path"] == "/";
  return n;
}

struct SignedIn {
  std::string uid, idToken, refreshToken;
};

class DatabaseStreamTest : public ::testing::TestWithParam<Via> {
 protected:
  void SetUp() override {
    // The process id and the fixture's address keep test processes that run side by side from
    // sharing a database file.
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo-stream-" + std::to_string(::getpid()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Time in the cloud moves only when a test advances this clock, so a token expires exactly
    // when a test wants it to.
    clock_ = std::make_shared<ManualClockSource>(1'700'000'000'000);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir_ / "cloud.sqlite").string();
    o.operatorSecret = kOperator;
    o.clock = clock_;
    o.streams.keepAliveMs = 30;  // many keep-alives: none of them may show
    o.streams.checkMs = 10;
    cloud_ = std::make_unique<cloud::LocalCloud>(o);
    HttpHandler handle = [this](const HttpRequest& r) { return cloud_->handle(r); };
    // Only streamed requests pass through moved(); plain reads and writes under "/moved" would go
    // to the cloud with their path unchanged.
    HttpStreamHandler stream = [this](const HttpRequest& r,
                                      const std::shared_ptr<HttpStreamSink>& sink) {
      if (auto m = moved(r)) return m;
      return cloud_->stream(r, sink);
    };
    if (GetParam() == Via::InProcess) {
      base_ = "http://cloud.in-process";
      inner_ = std::make_shared<InProcessTransport>(handle, 4, stream);
    } else {
      // Port 0 lets the system choose a free port, so base_ can be read only after start() has
      // succeeded.
      server_ = std::make_unique<cloud::CloudServer>(handle, false, cloud::ServerLimits{}, stream);
      ASSERT_TRUE(server_->start("127.0.0.1", 0)) << server_->error();
      base_ = server_->baseUrl();
      inner_ = std::make_shared<CurlTransport>();
    }
    faulty_ = std::make_shared<FaultyTransport>(inner_);
  }
  void TearDown() override {
    // The transport and the server hold handlers that call into cloud_, so the cloud goes after
    // both, and its directory is removed last, once nothing has the database file open.
    faulty_.reset();
    inner_.reset();
    server_.reset();
    cloud_.reset();
    std::filesystem::remove_all(dir_);
  }

  // "/moved/..." answers with a redirect to the same address without it.
  std::optional<HttpResponse> moved(const HttpRequest& r) const {
    const std::string prefix = "/moved/";
    if (r.path().compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    HttpResponse out;
    out.status = 307;
    // Cutting one character less than the prefix keeps the slash that starts the real path:
    // "/moved/db/x" loses its first six characters and becomes "/db/x".
    out.headers.emplace_back("Location", base_ + r.target().substr(prefix.size() - 1));
    return out;
  }

  // Each call makes a separate client over the shared faulty_ transport, so requests from put()
  // are counted there too. `under` goes between the server's address and the database path, which
  // is how a test sends a client through "/moved". The short retry delays keep reconnects well
  // inside the ten seconds a wait allows.
  std::shared_ptr<RestDatabase> database(TokenProvider token, TokenRefresher refresh = {},
                                         const std::string& under = "") {
    RestDatabaseOptions o;
    o.address = base_ + under + cloud::LocalCloud::kDatabasePath;
    o.transport = faulty_;
    o.token = std::move(token);
    o.refreshToken = std::move(refresh);
    o.streamRetryFirstMs = 20;
    o.streamRetryMaxMs = 200;
    return RestDatabase::create(o);
  }
  std::shared_ptr<RestDatabase> operatorDb() { return database(fixedToken(kOperator)); }

  // Turns an asynchronous write into a blocking one: runs `op` with a completion, then waits up to
  // ten seconds for it and expects an empty error. A failed assertion here returns only from this
  // function; the calling test carries on with the failure recorded.
  static void wrote(const std::function<void(WriteDone)>& op) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> error;
    op([&](const std::string& e) {
      // Notifying with the lock held matters here: the waiter cannot return and destroy m and cv,
      // which live on its stack, until this callback has finished with them.
      std::lock_guard lock(m);
      error = e;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return error.has_value(); }));
    ASSERT_EQ(*error, "");
  }
  // Writes as the operator and returns once the write is acknowledged. The client is local, which
  // works because wrote() blocks until the completion has run.
  void put(const std::string& path, const Json& value) {
    auto db = operatorDb();
    wrote([&](WriteDone d) { db->root().childPath(path).setValue(value, d); });
  }

  // Goes through sign-up, or login for a known name, to get an access token, then exchanges it for
  // the database's own tokens. It calls the cloud directly, so these requests do not show in
  // faulty_'s counts.
  SignedIn signIn(const std::string& name) {
    auto post = [&](const std::string& target, const Json& body) {
      HttpRequest r;
      r.method = "POST";
      r.url = "http://cloud.in-process" + target;
      r.body = body.dump();
      r.headers = {{"Content-Type", "application/json"}};
      HttpResponse a = cloud_->handle(r);
      // A known name is told to sign in instead.
      if (!(target == "/local/signup" && a.status == 409)) {
        EXPECT_EQ(a.status, 200) << a.body;
      }
      return Json::parse(a.body, nullptr, false);
    };
    const Json entry = {
        {"displayName", name}, {"email", name + "@example.com"}, {"password", "pass-" + name}};
    Json login = post("/local/signup", entry);
    // A second sign-in with the same name in one test lands here: sign-up answers 409 without an
    // access token, and the same credentials are used to log in. The expiry test does this in its
    // second round.
    if (!login.contains("access_token")) login = post("/local/login", entry);
    Json in = post("/v1/accounts:signInWithIdp",
                   {{"postBody", "access_token=" + login.value("access_token", "") +
                                     "&providerId=facebook.com"}});
    return {in.value("localId", ""), in.value("idToken", ""), in.value("refreshToken", "")};
  }
  // Trades a refresh token for a new id token straight at the cloud, past the transport under
  // test. A reply without an id_token gives an empty string.
  std::string refreshed(const std::string& refreshToken) {
    HttpRequest r;
    r.method = "POST";
    r.url = "http://cloud.in-process/v1/token";
    r.body = Json{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}.dump();
    HttpResponse a = cloud_->handle(r);
    return Json::parse(a.body, nullptr, false).value("id_token", "");
  }

  std::filesystem::path dir_;
  std::shared_ptr<ManualClockSource> clock_;
  std::unique_ptr<cloud::LocalCloud> cloud_;
  std::unique_ptr<cloud::CloudServer> server_;
  std::string base_;
  std::shared_ptr<HttpClient> inner_;
  std::shared_ptr<FaultyTransport> faulty_;
};

// Builds an expected event in the same shape that Heard::events records, so whole lists can be
// compared with ==.
Json ev(const char* kind, const char* path, Json data) {
  return Json{{"kind", kind}, {"path", path}, {"data", std::move(data)}};
}

// Runs a chain of writes against one node with a raw and a whole-value listener side by side. The
// cases depend on their order: each expected value builds on what the writes before it left
// behind.
TEST_P(DatabaseStreamTest, EventsFollowWritesAtAboveAndBelowTheNodeInOrder) {
  put("games/g1", {{"a", 1}});
  auto db = operatorDb();
  auto root = db->root();
  struct Case {
    const char* what;
    std::function<void(WriteDone)> write;
    Json event;  // null: the write does not touch the node
    Json value;  // the node's whole value after it
  };
  const Case cases[] = {
      {"a child",
       [&](WriteDone d) { root.childPath("games/g1/a").setValue(2, d); },
       ev("put", "/a", 2),
       {{"a", 2}}},
      {"a multi-path update of the node",
       [&](WriteDone d) {
         root.childPath("games/g1").updateChildren({{"b", 3}, {"c/d", 4}}, d);
       },
       ev("patch", "/", {{"b", 3}, {"c/d", 4}}),
       {{"a", 2}, {"b", 3}, {"c", {{"d", 4}}}}},
      {"a child deleted",
       [&](WriteDone d) { root.childPath("games/g1/b").setValue(nullptr, d); },
       ev("put", "/b", nullptr),
       {{"a", 2}, {"c", {{"d", 4}}}}},
      {"a sibling", [&](WriteDone d) { root.childPath("games/g2").setValue(7, d); }, nullptr,
       nullptr},
      {"an update above reaching one child",
       [&](WriteDone d) {
         // The update names g1/y and g2, but only the first lies within the watched node, so the
         // listener gets a plain put at "/y" and not a patch.
         root.child("games").updateChildren({{"g1/y", 2}, {"g2", 6}}, d);
       },
       ev("put", "/y", 2),
       {{"a", 2}, {"c", {{"d", 4}}}, {"y", 2}}},
      {"the parent replaced",
       [&](WriteDone d) {
         // Replacing the parent arrives as a put of the node's whole new value at "/", so a, c and
         // y from the earlier cases are gone and only z remains.
         root.child("games").setValue({{"g1", {{"z", 1}}}, {"g2", 5}}, d);
       },
       ev("put", "/", {{"z", 1}}),
       {{"z", 1}}},
      {"an update below",
       [&](WriteDone d) {
         root.childPath("games/g1/c").updateChildren({{"d", 1}, {"e", 2}}, d);
       },
       ev("patch", "/c", {{"d", 1}, {"e", 2}}),
       {{"z", 1}, {"c", {{"d", 1}, {"e", 2}}}}},
      {"a leaf turned into a node",
       [&](WriteDone d) { root.childPath("games/g1/c/d/deep").setValue(true, d); },
       ev("put", "/c/d/deep", true),
       {{"z", 1}, {"c", {{"d", {{"deep", true}}}, {"e", 2}}}}},
      {"the parent deleted", [&](WriteDone d) { root.child("games").setValue(nullptr, d); },
       ev("put", "/", nullptr), nullptr},
      {"the node written as a leaf",
       [&](WriteDone d) { root.childPath("games/g1").setValue("back", d); }, ev("put", "/", "back"),
       "back"},
      {"a list",
       [&](WriteDone d) {
         // Starts the list cases: [5, 6] takes index 2 and stays a list, [5, 6, 7], but index 9
         // leaves too wide a gap and the value becomes an object with the keys "0", "1", "2" and
         // "9".
         root.childPath("games/g1").setValue({{"list", {5, 6}}}, d);
       },
       ev("put", "/", {{"list", {5, 6}}}),
       {{"list", {5, 6}}}},
      {"an element added to it",
       [&](WriteDone d) { root.childPath("games/g1/list/2").setValue(7, d); },
       ev("put", "/list/2", 7),
       {{"list", {5, 6, 7}}}},
      {"an element too far out for a list",
       [&](WriteDone d) { root.childPath("games/g1/list/9").setValue(1, d); },
       ev("put", "/list/9", 1),
       {{"list", {{"0", 5}, {"1", 6}, {"2", 7}, {"9", 1}}}}},
  };
  Heard raw, whole;
  auto events = root.childPath("games/g1").listenEvents(raw.events(), raw.ends());
  auto values = root.childPath("games/g1").listen(whole.values(), whole.ends());
  Json wantEvents = Json::array({ev("put", "/", {{"a", 1}})});
  Json wantValues = Json::array({{{"a", 1}}});
  ASSERT_TRUE(raw.waitFor([](const Heard& h) { return h.events_.size() == 1; }));
  ASSERT_TRUE(whole.waitFor([](const Heard& h) { return h.values_.size() == 1; }));
  for (const auto& c : cases) {
    wrote(c.write);
    // Nothing can be waited for when a write misses the node. If an event did come, it would push
    // the later ones out of place and fail the exact comparison after the loop.
    if (c.event.is_null()) continue;
    wantEvents.push_back(c.event);
    wantValues.push_back(c.value);
    // Both lists begin with the initial snapshot and grow together, so one count serves both
    // listeners: after the first case n is 2.
    const size_t n = wantEvents.size();
    EXPECT_TRUE(raw.waitFor([n](const Heard& h) { return h.events_.size() >= n; })) << c.what;
    EXPECT_TRUE(whole.waitFor([n](const Heard& h) { return h.values_.size() >= n; })) << c.what;
  }
  EXPECT_EQ(raw.eventList(), wantEvents);
  EXPECT_EQ(whole.valueList(), wantValues);
  EXPECT_TRUE(raw.endList().empty());
}

// Four writers, each with its own client and key, race on one node while two listeners watch. Both
// must record the same sequence, whatever order the writes were committed in.
TEST_P(DatabaseStreamTest, ListenersAgreeOnTheOrderOfConcurrentWritesAndEndWithTheStoredValue) {
  auto db = operatorDb();
  auto node = db->root().childPath("games/g1");
  Heard first, second;
  auto a = node.listen(first.values(), first.ends());
  auto b = node.listen(second.values(), second.ends());
  ASSERT_TRUE(first.waitFor([](const Heard& x) { return x.values_.size() == 1; }));
  ASSERT_TRUE(second.waitFor([](const Heard& x) { return x.values_.size() == 1; }));
  constexpr int kWriters = 4, kWrites = 40;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      auto mine = operatorDb();
      // Each write waits for its acknowledgement, so a writer's counter only rises and ends at 39.
      // Writes 9, 19, 29 and 39 use a multi-path update in place of a put, which mixes patches
      // into the stream.
      for (int i = 0; i < kWrites; ++i)
        wrote([&](WriteDone d) {
          // Each writer keeps a counter of its own and, every few writes, rewrites the lot.
          if (i % 10 == 9)
            mine->root().childPath("games/g1").updateChildren({{"w" + std::to_string(w), i}}, d);
          else
            mine->root().childPath("games/g1/w" + std::to_string(w)).setValue(i, d);
        });
    });
  for (auto& t : writers) t.join();
  Json stored;
  // The goal has all counters at 39, which holds only after the last of the 160 writes. Once it is
  // a listener's latest value, its list is complete: 160 values and the initial one, 161.
  for (int w = 0; w < kWriters; ++w) stored["w" + std::to_string(w)] = kWrites - 1;
  for (Heard* h : {&first, &second})
    ASSERT_TRUE(h->waitFor([&](const Heard& x) { return x.values_.back() == stored; }));
  // Every write is one event, in the order the cloud committed them, the same for both.
  EXPECT_EQ(first.valueList().size(), 1u + kWriters * kWrites);
  EXPECT_EQ(first.valueList(), second.valueList());
}

TEST_P(DatabaseStreamTest, ARefusedReadEndsTheListenerAndARuleChangeCancelsIt) {
  SignedIn a = signIn("ada"), b = signIn("bob");
  put("users/" + a.uid + "/name", "Ada");
  auto asBob = database(fixedToken(b.idToken));
  auto anonymous = database({});
  // Reading another player's record is refused outright, signed in or not.
  for (auto* db : {asBob.get(), anonymous.get()}) {
    Heard h;
    auto l = db->root().childPath("users/" + a.uid).listenEvents(h.events(), h.ends());
    ASSERT_TRUE(h.waitFor([](const Heard& x) { return !x.ends_.empty(); }));
    EXPECT_EQ(h.endList(), std::vector<std::string>{"Permission denied"});
    EXPECT_EQ(h.eventList(), Json::array());
  }
  // A match's member reads its record, until the match no longer names them.
  put("matches/pobo/m1/members/" + b.uid, "client");
  // Bob can read the match only while its members name him. Replacing the members must end the
  // open stream with a cancel, and the new member list must not reach him: his events are the old
  // record and then the cancel.
  Heard h;
  auto l = asBob->root().childPath("matches/pobo/m1").listenEvents(h.events(), h.ends());
  ASSERT_TRUE(h.waitFor([](const Heard& x) { return x.events_.size() == 1; }));
  put("matches/pobo/m1/members", {{"someone-else", "client"}});
  ASSERT_TRUE(h.waitFor([](const Heard& x) { return !x.ends_.empty(); }));
  EXPECT_EQ(h.eventList(), Json::array({ev("put", "/", {{"members", {{b.uid, "client"}}}}),
                                        ev("cancel", "/", nullptr)}));
  EXPECT_EQ(h.endList(), std::vector<std::string>{"Permission denied"});
}

TEST_P(DatabaseStreamTest, ADroppedStreamReconnectsAndTheValueIsWholeAgain) {
  put("games/g1", {{"a", 1}});
  auto db = operatorDb();
  Heard h, raw;
  auto l = db->root().childPath("games/g1").listen(h.values(), h.ends());
  auto r = db->root().childPath("games/g1").listenEvents(raw.events(), raw.ends());
  ASSERT_TRUE(h.waitFor([](const Heard& x) { return x.values_.size() == 1; }));
  ASSERT_TRUE(raw.waitFor([](const Heard& x) { return x.events_.size() == 1; }));
  // Two listeners are open, one stream each, so exactly two streams are cut.
  ASSERT_EQ(faulty_->dropStreams(), 2);
  put("games/g1/b", 2);  // while the listener is away
  // The listener may reconnect before or after b is written, so it may first see the old value
  // again. Only the latest value is checked, not how many came before it.
  ASSERT_TRUE(h.waitFor([](const Heard& x) {
    return !x.values_.empty() && x.values_.back() == Json{{"a", 1}, {"b", 2}};
  }));
  put("games/g1/c", 3);
  ASSERT_TRUE(h.waitFor([](const Heard& x) {
    return x.values_.back() == Json{{"a", 1}, {"b", 2}, {"c", 3}};
  }));
  EXPECT_GE(faulty_->passedOn(), 4);
  // One whole put from the first connection and one from the reconnect. The raw listener sees the
  // fresh snapshot as an ordinary event and gets no end.
  EXPECT_TRUE(raw.waitFor([](const Heard& x) { return wholePuts(x) == 2; }));
  EXPECT_TRUE(h.endList().empty());
  EXPECT_TRUE(raw.endList().empty());
}

TEST_P(DatabaseStreamTest, ARedirectIsFollowed) {
  put("games/g1", {{"a", 1}});
  auto db = database(fixedToken(kOperator), {}, "/moved");
  // Taken after put(), whose write goes through the same transport. The difference of 2 is then
  // the redirected request and the one that follows it.
  const int before = faulty_->requests();
  Heard h;
  auto l = db->root().childPath("games/g1").listenEvents(h.events(), h.ends());
  ASSERT_TRUE(h.waitFor([](const Heard& x) { return !x.events_.empty(); }));
  EXPECT_EQ(h.eventList(), Json::array({ev("put", "/", {{"a", 1}})}));
  EXPECT_EQ(faulty_->requests() - before, 2);
}

TEST_P(DatabaseStreamTest, AnExpiredTokenIsRevokedAndReplacedByAFreshOne) {
  struct Case {
    bool canRefresh;
    std::vector<std::string> ends;
  };
  // Both rounds share one cloud and clock. The second signs in after the first has moved the clock
  // on, so it starts with a token that is still valid, and its put() sets the name back from "Ada
  // L." to "Ada".
  for (const Case& c : {Case{true, {}}, Case{false, {"Auth token is expired"}}}) {
    SCOPED_TRACE(c.canRefresh ? "with a refresher" : "without one");
    SignedIn a = signIn("ada");
    put("users/" + a.uid + "/name", "Ada");
    auto token = std::make_shared<std::string>(a.idToken);
    auto mutex = std::make_shared<std::mutex>();
    auto refreshes = std::make_shared<int>(0);
    TokenProvider provider = [token, mutex](TokenCallback got) {
      std::string t;
      {
        std::lock_guard lock(*mutex);
        t = *token;
      }
      // Called after the lock is released, so a callback that asks for the token again or starts a
      // refresh cannot deadlock on the mutex.
      got(t);
    };
    TokenRefresher refresher;
    if (c.canRefresh)
      refresher = [&, token, mutex, refreshes](const std::string&, TokenCallback got) {
        std::string fresh = refreshed(a.refreshToken);
        {
          std::lock_guard lock(*mutex);
          *token = fresh;
          ++*refreshes;
        }
        got(fresh);
      };
    auto db = database(provider, refresher);
    Heard h;
    auto l = db->root().childPath("users/" + a.uid).listenEvents(h.events(), h.ends());
    ASSERT_TRUE(h.waitFor([](const Heard& x) { return x.events_.size() == 1; }));
    // One hour and one second, 3,601,000 ms, which takes the token past its expiry while the
    // stream is open.
    clock_->advanceMillis(3601 * 1000);
    // Without a refresher the round is over when the listener ends. With one it is over when a new
    // snapshot follows the revocation, making three events: put, auth_revoked, put.
    ASSERT_TRUE(h.waitFor([](const Heard& x) {
      return !x.ends_.empty() || (x.events_.size() >= 3 && x.events_.back()["kind"] == "put");
    }));
    Json heard = h.eventList();
    EXPECT_EQ(heard[1], ev("auth_revoked", "/", "Auth token is expired"));
    EXPECT_EQ(h.endList(), c.ends);
    if (c.canRefresh) {
      EXPECT_EQ(heard[2], ev("put", "/", {{"name", "Ada"}}));
      EXPECT_EQ(*refreshes, 1);
      // Shows that the reopened stream is live and not just a snapshot: a later write arrives on
      // it as the fourth event.
      put("users/" + a.uid + "/name", "Ada L.");
      EXPECT_TRUE(h.waitFor([](const Heard& x) { return x.events_.size() == 4; }));
      EXPECT_EQ(h.eventList()[3], ev("put", "/name", "Ada L."));
    }
  }
}

TEST_P(DatabaseStreamTest, AStoppedListenerHearsNothingMoreAndItsStreamIsClosed) {
  put("games/g1", {{"a", 1}});
  auto db = operatorDb();
  auto node = db->root().childPath("games/g1");
  // Stays on the same node throughout. When it has heard a write, a stopped listener has had its
  // chance to hear it too, so silence can be checked without a fixed sleep.
  Heard sentinel;
  auto keep = node.listen(sentinel.values(), sentinel.ends());
  enum class How { Stop, DropHandle, StopInsideCallback, StopTwice };
  for (How how : {How::Stop, How::DropHandle, How::StopInsideCallback, How::StopTwice}) {
    SCOPED_TRACE(static_cast<int>(how));
    Heard h;
    std::shared_ptr<DatabaseListener> l;
    std::mutex lm;
    auto onValue = h.values();
    // Held while `l` is set: the first value may come before listen() returns.
    std::unique_lock setting(lm);
    l = node.listen(
        [&, onValue](const Json& v) {
          onValue(v);
          if (how == How::StopInsideCallback) {
            // Waits here until the test thread has assigned l, since the first value can arrive
            // while listen() is still running.
            std::lock_guard lock(lm);
            l->stop();
          }
        },
        h.ends());
    setting.unlock();
    ASSERT_TRUE(h.waitFor([](const Heard& x) { return x.values_.size() == 1; }));
    {
      // Stopping with lm held cannot block on the callback, because the callback takes lm only in
      // the StopInsideCallback case, where this block does nothing but lock and unlock.
      std::lock_guard lock(lm);
      if (how == How::Stop) l->stop();
      if (how == How::StopTwice) {
        l->stop();
        l->stop();
      }
      if (how == How::DropHandle) l.reset();
    }
    // Inside the callback, stop() may still be on its way when the value is seen.
    ASSERT_TRUE(h.waitFor([](const Heard& x) { return !x.ends_.empty(); }));
    // Exactly one end in all four cases, even when stop() is called twice.
    EXPECT_EQ(h.endList(), std::vector<std::string>{"Stopped"});
    const size_t before = sentinel.valueList().size();
    for (int i = 0; i < 5; ++i) put("games/g1/n", i);
    ASSERT_TRUE(
        sentinel.waitFor([before](const Heard& x) { return x.values_.size() >= before + 5; }));
    EXPECT_EQ(h.valueList().size(), 1u);
    EXPECT_EQ(h.endList(), std::vector<std::string>{"Stopped"});
    {
      // The lock keeps the handle from being dropped while a callback is still inside l->stop().
      std::lock_guard lock(lm);
      l.reset();
    }
    // Only the sentinel's stream stays open in the cloud.
    for (int i = 0; i < 200 && cloud_->openStreams() != 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(cloud_->openStreams(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, DatabaseStreamTest,
                         ::testing::Values(Via::InProcess, Via::Loopback), [](const auto& p) {
                           return p.param == Via::InProcess ? "InProcess" : "Loopback";
                         });

// Over the network the server itself can go away.
class DatabaseStreamServerTest : public DatabaseStreamTest {};

TEST_P(DatabaseStreamServerTest, AListenerOutlivesARestartOfTheServer) {
  put("games/g1", {{"a", 1}});
  auto db = operatorDb();
  Heard h;
  auto l = db->root().childPath("games/g1").listen(h.values(), h.ends());
  ASSERT_TRUE(h.waitFor([](const Heard& x) { return x.values_.size() == 1; }));
  // The client keeps the address it was created with, so the new server has to listen on the same
  // port.
  const int port = server_->port();
  server_->stop();
  server_.reset();
  // Written while the server is down, straight into the cloud.
  HttpRequest write;
  write.method = "PUT";
  write.url = "http://cloud.in-process/db/games/g1/b.json?auth=" + kOperator;
  write.body = "2";
  ASSERT_EQ(cloud_->handle(write).status, 200);
  std::this_thread::sleep_for(100ms);  // a few refused reconnects
  server_ = std::make_unique<cloud::CloudServer>(
      [this](const HttpRequest& r) { return cloud_->handle(r); }, false, cloud::ServerLimits{},
      [this](const HttpRequest& r, const std::shared_ptr<HttpStreamSink>& sink) {
        return cloud_->stream(r, sink);
      });
  ASSERT_TRUE(server_->start("127.0.0.1", port)) << server_->error();
  ASSERT_TRUE(h.waitFor([](const Heard& x) {
    return x.values_.back() == Json{{"a", 1}, {"b", 2}};
  }));
  put("games/g1/c", 3);
  ASSERT_TRUE(h.waitFor([](const Heard& x) {
    return x.values_.back() == Json{{"a", 1}, {"b", 2}, {"c", 3}};
  }));
  EXPECT_TRUE(h.endList().empty());
}

INSTANTIATE_TEST_SUITE_P(Network, DatabaseStreamServerTest, ::testing::Values(Via::Loopback),
                         [](const auto&) { return "Loopback"; });

TEST(DatabaseStream, ASilentStreamCountsAsDroppedAndIsOpenedAgain) {
  // A server that answers with a first value, then says nothing, not even keep-alives.
  std::mutex m;
  // Declared before the server, so it and the mutex still exist while the server shuts down. Its
  // size also numbers the connections: the first stream carries the value 1, the second 2.
  std::vector<std::shared_ptr<HttpStreamSink>> held;
  cloud::CloudServer server(
      [](const HttpRequest&) {
        return HttpResponse{404, {}, "", ""};
      },
      false, {},
      [&](const HttpRequest&, const std::shared_ptr<HttpStreamSink>& sink) {
        std::lock_guard lock(m);
        held.push_back(sink);
        sink->begin({{"Content-Type", "text/event-stream"}});
        sink->write(cloud::StreamHub::eventText(
            "put", {{"path", "/"}, {"data", static_cast<int>(held.size())}}));
        // An empty optional means the sink has taken over the request; a response here would be
        // sent in place of a stream, as the fixture's redirect does.
        return std::optional<HttpResponse>();
      });
  ASSERT_TRUE(server.start("127.0.0.1", 0));
  RestDatabaseOptions o;
  o.address = server.baseUrl() + "/db";
  o.transport = std::make_shared<CurlTransport>();
  // After one second without a byte the client gives the stream up and opens another, so the value
  // 2 should arrive soon after that, well within the 20 s allowed.
  o.streamIdleMs = 1000;
  o.streamRetryFirstMs = 20;
  auto db = RestDatabase::create(o);
  Heard h;
  auto l = db->root().child("quiet").listen(h.values(), h.ends());
  ASSERT_TRUE(h.waitFor([](const Heard& x) { return x.values_.size() == 2; }, 20s));
  EXPECT_EQ(h.valueList(), Json::array({1, 2}));
  EXPECT_TRUE(h.endList().empty());
  l.reset();
  std::lock_guard lock(m);
  held.clear();
}

TEST(DatabaseStream, ARefusedReferenceOrADatabaseWithoutStreamsEndsAtOnce) {
  // Built with a plain handler and no stream handler, so a listen that gets as far as the
  // transport is turned down there. The bad key and the empty reference have their own reasons.
  auto plain = RestDatabase::create(RestDatabaseOptions{
      "http://nowhere.in-process/db",
      std::make_shared<InProcessTransport>([](const HttpRequest&) { return HttpResponse{}; })});
  struct Case {
    const char* what;
    DatabaseReference ref;
    std::string why;
  };
  const Case cases[] = {
      {"no database", DatabaseReference(), "No database"},
      {"a bad key", plain->root().child("a.b"), databaseKeyError("a.b")},
      {"a transport without streams", plain->root().child("a"), HttpClient::noStreamsText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Heard h;
    auto l = c.ref.listen(h.values(), h.ends());
    ASSERT_TRUE(h.waitFor([](const Heard& x) { return !x.ends_.empty(); }));
    EXPECT_EQ(h.endList(), std::vector<std::string>{c.why});
    // Stopping a listener that has already ended must not add a second end: the list still holds
    // only the original reason.
    l->stop();
    EXPECT_EQ(h.endList(), std::vector<std::string>{c.why});
    EXPECT_TRUE(h.valueList().empty());
  }
}

}  // namespace
}  // namespace pobo
