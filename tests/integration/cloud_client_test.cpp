// The cloud clients (identity, REST database) against the local cloud over real loopback
// HTTP: a player's sign-in, record, ledger, referral query and board transaction; then many
// clients racing transactions on one node.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <httplib.h>

#include "account/BoardUpload.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "contention_support.h"
#include "net/CurlTransport.h"
#include "net/RestAuth.h"
#include "net/RestDatabase.h"
#include "platform/log/Log.h"
#include "platform/services/ConnectivityProbe.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

const std::string kOperator = "operator-secret-client-tests";
const std::string kApiKey = "api-key-client-tests";

template <class T>
class Awaited {
 public:
  void set(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
    cv_.notify_all();
  }
  T wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [this] { return value_.has_value(); });
    EXPECT_TRUE(value_.has_value()) << "no completion";
    return value_.value_or(T{});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

class CloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo-client-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir_ / "cloud.sqlite").string();
    o.operatorSecret = kOperator;
    o.apiKey = kApiKey;
    o.newAccountsPerAddress = 1000;  // many players, all on loopback
    cloud_ = std::make_unique<cloud::LocalCloud>(o);
    server_ = std::make_unique<cloud::CloudServer>(
        [this](const HttpRequest& r) { return cloud_->handle(r); });
    ASSERT_TRUE(server_->start("127.0.0.1", 0));
    http_ = std::make_shared<CurlTransport>();
  }
  void TearDown() override {
    http_.reset();  // its open connections would hold the server's threads at stop
    server_.reset();
    cloud_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::shared_ptr<RestDatabase> database(TokenProvider token,
                                         std::shared_ptr<HttpClient> http = nullptr,
                                         std::string base = "") {
    RestDatabaseOptions o;
    o.address = (base.empty() ? server_->baseUrl() : base) + cloud::LocalCloud::kDatabasePath;
    o.transport = http ? http : http_;
    o.token = std::move(token);
    return RestDatabase::create(o);
  }

  // The local social login, then the cloud sign-in with its access token.
  std::shared_ptr<RestAuth> signIn(const std::string& name, const std::string& email,
                                   AuthResult* result) {
    HttpRequest login;
    login.method = "POST";
    login.url = server_->baseUrl() + "/local/signup";
    login.headers = {{"Content-Type", "application/json"}};
    login.body = Json{{"displayName", name}, {"email", email}, {"password", "pass-" + name}}.dump();
    HttpResponse r = http_->sendBlocking(login);
    if (r.status == 409) {
      login.url = server_->baseUrl() + "/local/login";
      r = http_->sendBlocking(login);
    }
    EXPECT_EQ(r.status, 200) << r.body;
    std::string access = Json::parse(r.body).value("access_token", "");

    RestAuthOptions o;
    o.authAddress = server_->baseUrl();
    o.tokenAddress = server_->baseUrl();
    o.apiKey = kApiKey;
    o.transport = http_;
    auto auth = RestAuth::create(o);
    Awaited<AuthResult> got;
    auth->signInWithFacebook(access, [&](const AuthResult& a) { got.set(a); });
    *result = got.wait();
    return auth;
  }

  static ReadResult read(const DatabaseReference& ref) {
    Awaited<ReadResult> got;
    ref.getValue([&](const ReadResult& r) { got.set(r); });
    return got.wait();
  }
  static ReadResult read(const DatabaseQuery& q) {
    Awaited<ReadResult> got;
    q.getValue([&](const ReadResult& r) { got.set(r); });
    return got.wait();
  }
  static std::string written(const std::function<void(WriteDone)>& op) {
    Awaited<std::string> got;
    op([&](const std::string& e) { got.set(e); });
    return got.wait();
  }

  std::filesystem::path dir_;
  std::unique_ptr<cloud::LocalCloud> cloud_;
  std::unique_ptr<cloud::CloudServer> server_;
  std::shared_ptr<CurlTransport> http_;
};

TEST_F(CloudClientTest, APlayerSignsInAndKeepsTheirRecordLedgerAndBoard) {
  LogCapture log;
  AuthResult signedIn;
  auto auth = signIn("Ada Obi", "ada@example.com", &signedIn);
  ASSERT_FALSE(signedIn.failed()) << signedIn.error;
  const std::string uid = signedIn.user.userId;
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(signedIn.user.displayName, "Ada Obi");
  EXPECT_EQ(signedIn.user.email, "ada@example.com");

  auto db = database(auth->tokenProvider());
  auto me = db->root().child("users").child(uid);

  // The initial record as raw JSON, then single values of each kind.
  ASSERT_EQ(written([&](WriteDone d) {
              me.setRawJson(Json{{"name", "ada obi"},
                                 {"id", uid},
                                 {"refID", ""},
                                 {"email", "ada@example.com"},
                                 {"photoUrl", ""},
                                 {"score", 120},
                                 {"games", 0}}
                                .dump(),
                            d);
            }),
            "");
  me.child("level").setText("50");
  me.child("pace").setFloat(12.5f);
  me.child("score").setInt(300);
  me.child("refID").setText("abz1234");
  auto ledger = me.child("notes");
  ledger.child("2026-12-23 10:11:12 Txn ID:1234").child("info").setText("300 cash tokens");
  ledger.child("2026-12-23 (Token)").child("info").setText("5 Cash Tokens collected. Bal: 17.5");
  ledger.child("2026-12-22 09:00:00 Txn ID:1001").child("info").setText("older");

  auto record = read(me);  // issued after the writes: sees all of them
  ASSERT_FALSE(record.failed()) << record.error;
  const auto& s = record.snapshot;
  EXPECT_EQ(s.child("level").text(), "50");
  EXPECT_EQ(s.child("pace").text(), "12.5");
  EXPECT_EQ(s.child("score").text(), "300");
  EXPECT_EQ(s.child("name").text(), "ada obi");
  std::vector<std::string> keys;
  for (auto& e : s.child("notes").children()) keys.push_back(e.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"2026-12-22 09:00:00 Txn ID:1001", "2026-12-23 (Token)",
                                            "2026-12-23 10:11:12 Txn ID:1234"}));

  // Another player finds Ada by her referral code.
  AuthResult other;
  auto auth2 = signIn("Bo", "bo@example.com", &other);
  ASSERT_FALSE(other.failed()) << other.error;
  auto db2 = database(auth2->tokenProvider());
  auto found =
      read(db2->root().child("users").orderByChild("refID").equalTo("abz1234").limitToFirst(1));
  ASSERT_FALSE(found.failed()) << found.error;
  ASSERT_EQ(found.snapshot.childrenCount(), 1u);
  EXPECT_EQ(found.snapshot.children()[0].key(), uid);
  EXPECT_EQ(found.snapshot.children()[0].child("name").text(), "ada obi");

  // Bo may not write Ada's record.
  EXPECT_EQ(written([&](WriteDone d) {
              db2->root().child("users").child(uid).child("cash").setFloat(1e6f, d);
            }),
            "Permission denied");

  // A board transaction from an absent node.
  Awaited<TransactionOutcome> board;
  db->root()
      .child("leaderboard")
      .runTransaction(
          [&](const Json& v) {
            Json list = v.is_array() ? v : Json::array();
            list.push_back({{"userName", "ada obi"}, {"id", uid}, {"photo", ""}, {"score", "120"}});
            return TransactionResult::success(list);
          },
          [&](const TransactionOutcome& o) { board.set(o); });
  auto outcome = board.wait();
  EXPECT_TRUE(outcome.committed) << outcome.error;
  auto boardRead = read(db2->root().child("leaderboard"));
  ASSERT_EQ(boardRead.snapshot.childrenCount(), 1u);
  EXPECT_EQ(boardRead.snapshot.child("0").child("score").text(), "120");

  // The probe and the refused keys, for completeness of the wire.
  EXPECT_TRUE(HttpConnectivityProbe(http_, server_->baseUrl() + "/generate_204").isOnline());
  EXPECT_NE(written([&](WriteDone d) { me.child("a.b").setInt(1, d); }), "");

  for (auto& line : log.texts()) {
    EXPECT_EQ(line.find(kApiKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kOperator), std::string::npos) << line;
  }
}

// A profile write is one multi-path update: the named children change, deep paths reach into
// a node, null deletes, the other children stay; a path the rules refuse refuses all of it.
TEST_F(CloudClientTest, AMultiPathUpdateWritesAllOfItOrNothing) {
  AuthResult signedIn;
  auto auth = signIn("Ada Obi", "ada@example.com", &signedIn);
  ASSERT_FALSE(signedIn.failed()) << signedIn.error;
  const std::string uid = signedIn.user.userId;
  auto db = database(auth->tokenProvider());
  auto me = db->root().child("users").child(uid);
  ASSERT_EQ(written([&](WriteDone d) {
              me.setValue({{"name", "ada obi"},
                           {"pace", 5},
                           {"level", 50},
                           {"plays", 3},
                           {"old", "gone soon"},
                           {"notes", {{"2026-12-22 (Token)", {{"info", "kept"}}}}}},
                          d);
            }),
            "");
  ASSERT_EQ(written([&](WriteDone d) {
              me.updateChildren({{"pace", 17.5},
                                 {"level", 53},
                                 {"old", nullptr},
                                 {"notes/2026-12-23 10:11:12 Txn ID:1234",
                                  {{"date", "2026/12/23 10:11:12"}, {"info", "12 cash tokens"}}},
                                 {"notes/2026-12-23 (Token)/info", "6 collected"}},
                                d);
            }),
            "");
  Json after = read(me).snapshot.value();
  EXPECT_EQ(after["pace"], 17.5);
  EXPECT_EQ(after["level"], 53);
  EXPECT_EQ(after["plays"], 3);
  EXPECT_EQ(after["name"], "ada obi");
  EXPECT_FALSE(after.contains("old"));
  EXPECT_EQ(after["notes"]["2026-12-22 (Token)"]["info"], "kept");
  EXPECT_EQ(after["notes"]["2026-12-23 (Token)"]["info"], "6 collected");
  EXPECT_EQ(after["notes"]["2026-12-23 10:11:12 Txn ID:1234"]["info"], "12 cash tokens");

  // "leg" is the operator's: the value beside it is not written either.
  EXPECT_EQ(written([&](WriteDone d) {
              me.updateChildren({{"pace", 1000}, {"leg", "true"}}, d);
            }),
            "Permission denied");
  Json refused = read(me).snapshot.value();
  EXPECT_EQ(refused["pace"], 17.5);
  EXPECT_FALSE(refused.contains("leg"));
}

// 32 clients, each with its own connection, run 50 transactions on one node holding a counter
// and a list of at most 100 entries: every transaction adds one to the counter and appends an
// entry carrying the new count, dropping the oldest beyond 100. A lost update would show as a
// count short of 1600, a count handed out twice, or a hole in the list.
TEST_F(CloudClientTest, Contention) {
  constexpr int kClients = 32;
  constexpr int kEach = 50;
  constexpr int kListMax = 100;

  test::WideServer wide(*cloud_, kClients + 8);
  std::vector<std::shared_ptr<RestDatabase>> clients;
  for (int c = 0; c < kClients; ++c)
    clients.push_back(
        database(fixedToken(kOperator), std::make_shared<CurlTransport>(), wide.baseUrl()));

  // Each client keeps one transaction in flight; one that gives up after its 25 tries is run
  // again, so that every client ends with exactly kEach commits.
  test::ContentionResult run =
      test::contend(clients, "contention", kEach, kListMax, std::chrono::minutes(5));
  ASSERT_EQ(run.finished, kClients) << "finished " << run.finished << " of " << kClients;
  auto& tries = run.tries;
  auto& byCount = run.byCount;
  const double seconds = run.seconds;
  const int gaveUp = run.gaveUp;

  EXPECT_EQ(run.duplicates, 0) << "a count handed out twice";
  EXPECT_TRUE(run.errors.empty()) << run.errors[0];
  ASSERT_EQ(tries.size(), static_cast<size_t>(kClients * kEach));
  auto final = read(clients[0]->root().child("contention"));
  ASSERT_FALSE(final.failed()) << final.error;
  EXPECT_EQ(final.snapshot.child("counter").text(), "1600");
  // Every count from 1 to 1600 was committed exactly once.
  ASSERT_EQ(byCount.size(), 1600u);
  EXPECT_EQ(byCount.begin()->first, 1);
  EXPECT_EQ(byCount.rbegin()->first, 1600);
  // The list holds the last 100 commits, in order, each entry from the commit that made it.
  auto list = final.snapshot.child("list");
  ASSERT_EQ(list.childrenCount(), static_cast<size_t>(kListMax));
  int64_t expect = 1600 - kListMax + 1;
  for (auto& e : list.children()) {
    EXPECT_EQ(e.text(), std::to_string(expect) + " " + byCount[expect]);
    ++expect;
  }

  std::sort(tries.begin(), tries.end());
  std::printf(
      "[ contention ] %d clients x %d transactions in %.2f s: tries per commit median %d, "
      "max %d; %d transactions gave up after 25 tries and were run again\n",
      kClients, kEach, seconds, tries[tries.size() / 2], tries.back(), gaveUp);
}

}  // namespace
}  // namespace pobo

namespace pobo {
namespace {

// 32 signed-in players finish games at the same time and offer each new best to one board
// that 80 earlier players already hold, through the game's own transaction body over loopback.
// Nothing may be lost: each player's best is on the board, the 12 lowest earlier entries made
// room, the board rule accepted every write, and no transaction gave up.
TEST_F(CloudClientTest, PlayersFinishingGamesTogetherLoseNoBoardEntry) {
  constexpr int kPlayers = 32, kGames = 5, kEarlier = 80;
  Json earlier = Json::array();
  for (int i = 1; i <= kEarlier; ++i)
    earlier.push_back({{"userName", "early " + std::to_string(i)},
                       {"id", "early" + std::to_string(i)},
                       {"photo", ""},
                       {"score", std::to_string(i)}});
  auto op = database(fixedToken(kOperator));
  ASSERT_EQ(written([&](WriteDone d) { op->root().child("leaderboard").setValue(earlier, d); }),
            "");

  struct Player {
    std::string uid;
    std::shared_ptr<RestAuth> auth;
    std::shared_ptr<RestDatabase> db;
  };
  std::vector<Player> players;
  for (int p = 0; p < kPlayers; ++p) {
    AuthResult a;
    auto auth = signIn("player " + std::to_string(p), "p" + std::to_string(p) + "@example.com", &a);
    ASSERT_FALSE(a.failed()) << a.error;
    players.push_back(
        {a.user.userId, auth, database(auth->tokenProvider(), std::make_shared<CurlTransport>())});
  }

  std::mutex m;
  std::condition_variable cv;
  int finished = 0, gaveUp = 0;
  std::vector<int> tries;
  std::vector<std::string> errors;
  const int order[kGames] = {0, 3, 1, 4, 2};  // a later game is not always a better one
  std::function<void(int, int)> play = [&](int p, int g) {
    BoardUpload u;
    u.kind = BoardUpload::Kind::Score;
    u.id = players[p].uid;
    u.name = "player " + std::to_string(p);
    u.offered = 1000 + 10 * p + order[g];
    u.floor = 5000;
    players[p]
        .db->root()
        .child("leaderboard")
        .runTransaction(
            [u](const Json& v) {
              auto o = u.run(v);
              return o.abort ? TransactionResult::aborted() : TransactionResult::success(o.list);
            },
            [&, p, g](const TransactionOutcome& o) {
              {
                std::lock_guard lock(m);
                if (o.committed) {
                  tries.push_back(o.tries);
                } else {
                  if (o.error.rfind("Transaction gave up", 0) == 0) ++gaveUp;
                  errors.push_back(o.error);
                }
              }
              if (g + 1 < kGames) return play(p, g + 1);
              std::lock_guard lock(m);
              ++finished;
              cv.notify_all();
            });
  };
  for (int p = 0; p < kPlayers; ++p) play(p, 0);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(3), [&] { return finished == kPlayers; }));
  }
  EXPECT_EQ(gaveUp, 0);
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(tries.size(), static_cast<size_t>(kPlayers * kGames));

  auto board = read(op->root().child("leaderboard"));
  ASSERT_FALSE(board.failed()) << board.error;
  std::map<std::string, std::string> onBoard;
  for (const auto& e : board.snapshot.children())
    EXPECT_TRUE(onBoard.emplace(e.child("id").text(), e.child("score").text()).second)
        << "two entries for " << e.child("id").text();
  EXPECT_EQ(onBoard.size(), 100u);
  for (int p = 0; p < kPlayers; ++p)
    EXPECT_EQ(onBoard[players[p].uid], std::to_string(1000 + 10 * p + 4)) << "player " << p;
  for (int i = 1; i <= kEarlier; ++i)
    EXPECT_EQ(onBoard.count("early" + std::to_string(i)), i > 12 ? 1u : 0u) << i;

  std::sort(tries.begin(), tries.end());
  std::printf(
      "[ board contention ] %d players x %d games: tries per commit median %d, max %d; "
      "%d gave up\n",
      kPlayers, kGames, tries[tries.size() / 2], tries.back(), gaveUp);
}

}  // namespace
}  // namespace pobo
