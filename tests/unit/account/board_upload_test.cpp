// The board uploads' transaction body run by the database client against the embedded local
// cloud as a signed-in player: the node each case leaves, the thresholds, the log lines, and
// that the cloud's board rule accepts every write the game makes. Also the board read.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "account/BoardUpload.h"
#include "cloud/LocalCloud.h"
#include "net/RestDatabase.h"
#include "platform/http/InProcessTransport.h"
#include "platform/log/Log.h"
#include "unit/net/NetTestSupport.h"

namespace pobo {
namespace {

using Json = nlohmann::json;
const char* kOperator = "operator-secret-board-tests";

// Waits for a completion; an absent one fails the test with a default value.
template <class T>
T awaited(test::Awaited<T>& a) {
  // The default for a string is "", which callers such as store() read as success, so the
  // expectation below is what reports a completion that never came.
  auto v = a.wait();
  EXPECT_TRUE(v.has_value()) << "no completion";
  return v.value_or(T{});
}

// Two database clients share one in-process transport. op_ carries the operator secret and sets up
// the boards; me_ carries the id token of the signed-in player, so reads and uploads through it
// run with a player's rights.
class BoardUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side from opening the same database
    // file.
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo_boards_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir_ / "cloud.sqlite").string();
    o.operatorSecret = kOperator;
    cloud_ = std::make_unique<cloud::LocalCloud>(o);
    // The lambda looks cloud_ up at each request, so cloud_ has to outlive every client that holds
    // this transport.
    transport_ = std::make_shared<InProcessTransport>(
        [this](const HttpRequest& r) { return cloud_->handle(r); });
    // signIn fills token_, so it has to run before the client that is built from token_.
    uid_ = signIn("ada", &token_);
    op_ = client(kOperator);
    me_ = client(token_);
  }
  void TearDown() override {
    // Users go before what they use: the clients, then the transport, then the cloud, and only
    // then the folder that holds the cloud's data file.
    me_.reset();
    op_.reset();
    transport_.reset();
    cloud_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Calls the cloud directly, without a database client. The response comes back whatever its
  // status, so callers check it themselves.
  HttpResponse send(const std::string& method, const std::string& target, const std::string& body) {
    HttpRequest r;
    r.method = method;
    r.url = "http://cloud" + target;
    r.body = body;
    return cloud_->handle(r);
  }
  // Two steps: the local identity service gives an access token, which signInWithIdp exchanges for
  // an id token and a user id. The id token goes out through idToken; the returned id is the one
  // the player's board entries carry.
  std::string signIn(const std::string& name, std::string* idToken) {
    const std::string entry =
        Json{{"displayName", name}, {"email", name + "@example.com"}, {"password", "pass-" + name}}
            .dump();
    auto login = send("POST", "/local/signup", entry);
    // 409 means the account exists already, and the same entry then logs in, so a name can be used
    // again.
    if (login.status == 409) login = send("POST", "/local/login", entry);
    std::string access = Json::parse(login.body)["access_token"];
    auto r = send("POST", "/v1/accounts:signInWithIdp",
                  Json{{"requestUri", "http://localhost"},
                       {"postBody", "access_token=" + access + "&providerId=facebook.com"},
                       {"returnSecureToken", true}}
                      .dump());
    Json j = Json::parse(r.body);
    *idToken = j["idToken"];
    return j["localId"];
  }
  std::shared_ptr<RestDatabase> client(const std::string& token) {
    RestDatabaseOptions d;
    d.address = std::string("http://cloud") + cloud::LocalCloud::kDatabasePath;
    d.transport = transport_;
    d.token = fixedToken(token);
    return RestDatabase::create(d);
  }
  void store(const std::string& node, const Json& value) {
    test::Awaited<std::string> done;
    op_->root().childPath(node).setValue(value, [&](const std::string& e) { done.set(e); });
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_EQ(awaited(done), "");
  }
  Json read(const std::string& node) {
    test::Awaited<ReadResult> got;
    me_->root().childPath(node).getValue([&](const ReadResult& r) { got.set(r); });
    return awaited(got).snapshot.value();
  }
  // Runs the upload's body as the database client does; returns the outcome of the last run.
  std::pair<TransactionOutcome, BoardUpload::Outcome> offer(const std::string& node,
                                                            const BoardUpload& u) {
    test::Awaited<TransactionOutcome> done;
    // A transaction's body can run again when the node changed meanwhile, and each run overwrites
    // this value. Shared ownership keeps it alive for as long as the client holds the body.
    auto last = std::make_shared<BoardUpload::Outcome>();
    me_->root().childPath(node).runTransaction(
        [u, last](const Json& v) {
          *last = u.run(v);
          if (last->abort) return TransactionResult::aborted();
          return TransactionResult::success(last->list);
        },
        [&](const TransactionOutcome& o) { done.set(o); });
    // The outcome is read only after the completion has arrived, when no further run can change
    // it.
    auto o = awaited(done);
    return {o, *last};
  }
  BoardUpload upload(BoardUpload::Kind kind, double offered) {
    BoardUpload u;
    u.kind = kind;
    u.id = uid_;
    u.name = "ada";
    u.photo = "";
    u.offered = offered;
    // The offers made in these tests lie below the floor of their kind, 120 against 5000 for
    // instance, and the cases still expect entries to be added: the floor is no minimum for
    // joining a board.
    u.floor = kind == BoardUpload::Kind::Score  ? 5000
              : kind == BoardUpload::Kind::Gems ? 50000
                                                : 5000000;
    return u;
  }

  std::filesystem::path dir_;
  std::unique_ptr<cloud::LocalCloud> cloud_;
  std::shared_ptr<InProcessTransport> transport_;
  std::shared_ptr<RestDatabase> op_, me_;
  std::string uid_, token_;
};

// Scores are stored as text. The name is "n" plus the id, so tests that expect the player's own
// entry set userName to "ada" afterwards.
Json entry(const std::string& id, const std::string& score) {
  return {{"userName", "n" + id}, {"id", id}, {"photo", ""}, {"score", score}};
}

// A full board: 100 entries "o0".."o99" scored 1000 + i, except the scores given.
Json fullBoard(std::map<int, std::string> scores) {
  // With {{17, "40"}} entry o17 is the lowest at 40 and the next lowest is o0 at 1000.
  Json b = Json::array();
  for (int i = 0; i < 100; ++i)
    b.push_back(
        entry("o" + std::to_string(i), scores.count(i) ? scores[i] : std::to_string(1000 + i)));
  return b;
}

bool hasLine(const BoardUpload::Outcome& o, const std::string& line) {
  return std::find(o.log.begin(), o.log.end(), line) != o.log.end();
}

TEST_F(BoardUploadTest, TheCasesOfAScoreBoard) {
  using K = BoardUpload::Kind;
  struct Case {
    const char* what;
    Json stored;
    K kind;
    double offered;
    // expected node: the stored list with entries removed (indexes) and ada appended
    std::vector<int> removed;
    bool appended;
    // Empty where no threshold is expected, as for the cash board. With room on the board it stays
    // at the lowest stored score: 900, even though 50 joins.
    std::optional<int> threshold;
    const char* line;
  };
  const Case cases[] = {
      {"absent node, best 120",
       nullptr,
       K::Score,
       120,
       {},
       true,
       120,
       "ada your Highscore has been added to leaderboard"},
      {"full board lowest 40, newcomer 41",
       fullBoard({{17, "40"}}),
       K::Score,
       41,
       {17},
       true,
       41,
       "ada your Highscore has been added to leaderboard"},
      {"full board lowest 40, newcomer 40",
       fullBoard({{17, "40"}}),
       K::Score,
       40,
       {},
       false,
       40,
       "ada your Highscore not up to minimum"},
      {"tied lowest: the first in node order goes",
       fullBoard({{30, "40"}, {60, "40"}}),
       K::Score,
       41,
       {30},
       true,
       41,
       "ada your Highscore has been added to leaderboard"},
      {"board with room, lowest 900",
       Json::array({entry("a", "900"), entry("b", "1200")}),
       K::Score,
       50,
       {},
       true,
       900,
       "ada your Highscore has been added to leaderboard"},
      {"gem board: absent node",
       nullptr,
       K::Gems,
       34999,
       {},
       true,
       34999,
       "ada your Gems has been added to todays leaderboard"},
      {"cash board: full, lowest 999, offered 1000",
       fullBoard({{5, "999"}}),
       K::Cash,
       1000,
       {5},
       true,
       std::nullopt,
       "ada your Withdrawal has been added to todays leaderboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string node = c.kind == K::Score  ? "leaderboard"
                             : c.kind == K::Gems ? "leaderboards/gem_leaderboard_day_5"
                                                 : "leaderboard_cashhh";
    // The cases reuse the same nodes, so an absent node has to be deleted to clear what an earlier
    // case left.
    if (c.stored.is_null())
      send("DELETE", "/db/" + node + ".json?auth=" + std::string(kOperator), "");
    else
      store(node, c.stored);
    auto [t, o] = offer(node, upload(c.kind, c.offered));
    // This holds for the refused newcomer with 40 too: the body then writes the list back
    // unchanged instead of aborting.
    EXPECT_TRUE(t.committed) << t.error;  // the board rule accepts the game's write
    Json want = c.stored.is_null() ? Json::array() : c.stored;
    // Erasing from the highest index down keeps the remaining indexes valid, provided removed is
    // in ascending order.
    for (auto it = c.removed.rbegin(); it != c.removed.rend(); ++it) want.erase(want.begin() + *it);
    // The cast makes the text "41"; to_string on the double would give "41.000000".
    if (c.appended) want.push_back(entry(uid_, std::to_string(static_cast<int>(c.offered))));
    if (c.appended) want.back()["userName"] = "ada";
    EXPECT_EQ(read(node), want);
    EXPECT_EQ(o.threshold, c.threshold);
    EXPECT_TRUE(hasLine(o, c.line)) << c.line;
  }
}

TEST_F(BoardUploadTest, ThePlayersOwnEntryIsReplacedOnlyByABetterValue) {
  // The player's entry stands in the middle so that the test shows a better score moving it to the
  // end, not changing it in place.
  Json board = Json::array({entry("a", "100"), entry(uid_, "300"), entry("b", "200")});
  board[1]["userName"] = "ada";
  store("leaderboard", board);
  auto [same, o1] = offer("leaderboard", upload(BoardUpload::Kind::Score, 300));
  EXPECT_TRUE(same.committed) << same.error;
  EXPECT_EQ(read("leaderboard"), board);  // unchanged, no decision line
  EXPECT_TRUE(hasLine(o1, "Name: Your HighScore is already on Leaderboard"));

  auto [better, o2] = offer("leaderboard", upload(BoardUpload::Kind::Score, 301));
  EXPECT_TRUE(better.committed) << better.error;
  Json want = Json::array({entry("a", "100"), entry("b", "200"), entry(uid_, "301")});
  want[2]["userName"] = "ada";
  EXPECT_EQ(read("leaderboard"), want);
  EXPECT_TRUE(hasLine(o2, "New HighScore"));
  EXPECT_TRUE(hasLine(o2, "ada your Highscore has been updated on leaderboard"));
  // The threshold is the player's new score here, not the board's lowest, which is 100.
  EXPECT_EQ(o2.threshold, 301);
}

TEST_F(BoardUploadTest, ANodeThatIsNotAListIsLeftAlone) {
  store("leaderboard", Json{{"note", "operator's"}});
  auto [t, o] = offer("leaderboard", upload(BoardUpload::Kind::Score, 10));
  EXPECT_FALSE(t.committed);
  // An empty error tells a deliberate abort from a write that failed.
  EXPECT_EQ(t.error, "");
  EXPECT_TRUE(o.abort);
  EXPECT_EQ(read("leaderboard"), (Json{{"note", "operator's"}}));
}

TEST(BoardUploadBody, ScoresAsTextOrIntegerAndASparseList) {
  EXPECT_EQ(BoardUpload::scoreOf(entry("a", "120")), 120);
  EXPECT_EQ(BoardUpload::scoreOf(Json{{"score", 77}}), 77);
  EXPECT_EQ(BoardUpload::scoreOf(Json{{"score", "x"}}), 0);
  // An object with numeric keys counts as a list and its gaps are dropped: keys 0 and 3 give two
  // entries, not four. A key that is no number, or a plain value, gives no list.
  auto sparse = BoardUpload::asList(Json{{"0", entry("a", "1")}, {"3", entry("b", "2")}});
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->size(), 2u);
  EXPECT_FALSE(BoardUpload::asList(Json{{"x", 1}}));
  EXPECT_FALSE(BoardUpload::asList(Json(5)));
}

}  // namespace
}  // namespace pobo
