// One-against-one matches against a running pobo-cloud over real loopback HTTP: two players
// paired, the live record's rules, the result and the money, a rematch of the same two, a
// player who goes silent, the operator's list, and many players pairing at once. The answers
// are read with the game's own records.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "competitions/BackendMessages.h"
#include "integration/cloud_process.h"
#include "net/CurlTransport.h"
#include "unit/cloud/backend_support.h"

namespace pobo {
namespace {

using cloud::test::Answer;
using cloud::test::BackendPlayer;
using nlohmann::json;
using test::runCommand;

// Starts a fresh server process on its own data file for each test and drives it by HTTP as
// several signed-in players. The fixture's player() signs a player in and funds them through the
// operator's command line, and the tests then walk the match calls in order: pair, ready, submit
// or keep alive. Answers that should succeed go through read(), while refusals are checked by
// status alone. Balances at the end show whether stakes and fees moved correctly. Amounts are in
// hundredths.
constexpr int64_t kStake = 5000;  // 50.00
constexpr int64_t kFee = 500;
constexpr int64_t kPurse = 100000;  // 1000.00
// Passed to the server as its time-out and reused for the waiting limit of the silent-player test,
// so the two stay in step.
constexpr int kLeaveSeconds = 3;

class OneVOneServer : public ::testing::Test {
 protected:
  // The process id and the test name keep runs side by side out of each other's files. It must
  // stay declared before data, which is built from it.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("pobo_1v1_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string data = (dir / "cloud.sqlite").string();
  test::ServerProcess server;
  std::shared_ptr<CurlTransport> curl = std::make_shared<CurlTransport>();
  cloud::test::Sender send;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A fatal check, because the port used for the sender below is only known once the server
    // runs. One test opens sixteen accounts, so the account limit is set far above that.
    ASSERT_TRUE(server.start(
        data, "one-v-one-operator",
        {"--match-leave-timeout", std::to_string(kLeaveSeconds), "--max-new-accounts", "1000"}))
        << "could not start " << POBO_CLOUD_EXE;
    send = cloud::test::senderTo("http://127.0.0.1:" + std::to_string(server.port), curl);
  }
  void TearDown() override {
    server.stop(SIGTERM);
    std::filesystem::remove_all(dir);
  }
  // The command writes to the same data file the running server uses. It takes whole units, so
  // 1000 becomes the 100000 hundredths of kPurse. The check is non-fatal because a fatal one
  // cannot be used in a function that returns a value.
  BackendPlayer player(const std::string& name) {
    BackendPlayer p = cloud::test::backendPlayer(send, name, "");
    auto [code, out] = runCommand({"--data", data, "backend", "credit", p.uid, "1000"});
    EXPECT_EQ(code, 0) << out;
    return p;
  }
  // The answer as the game reads it.
  static OneVOneMatch read(const Answer& a) {
    auto record = parseResponse<OneVOneMatchResponse>(a.body.dump());
    EXPECT_TRUE(record.ok()) << a.body;
    return record.data;
  }
  // The player's token travels in the query. The body is raw JSON, so a string value needs its own
  // quotes, as in "host" below.
  HttpResponse db(const BackendPlayer& p, const std::string& method, const std::string& path,
                  const std::string& body = "") {
    return send(method, "/db/" + path + ".json?auth=" + p.idToken, body, {});
  }
};

TEST_F(OneVOneServer, TwoPlayersFromPairingToTheResultAndARematch) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  OneVOneMatch hosted = read(ann.pair(kStake));
  EXPECT_EQ(hosted.state, "Waiting");
  EXPECT_EQ(hosted.role, "Host");
  EXPECT_FALSE(hosted.client.has_value());
  OneVOneMatch joined = read(bob.pair(kStake));
  ASSERT_EQ(joined.matchID, hosted.matchID);
  EXPECT_EQ(joined.state, "Paired");
  EXPECT_EQ(joined.role, "Client");
  ASSERT_TRUE(joined.client.has_value());
  EXPECT_EQ(joined.client->name, "bob");
  EXPECT_EQ(joined.host.name, "ann");
  EXPECT_EQ(joined.fee, kFee);
  // Both stakes make up the prize, 10000 here; the fee is charged on top and does not reduce it.
  EXPECT_EQ(joined.prize, 2 * kStake);

  // The live record: members named by the server, each player writes only their half.
  const std::string at = "matches/pobo/" + joined.matchID;
  EXPECT_EQ(db(ann, "PUT", at + "/" + ann.uid, R"({"name":"ann","ready":"True","life":3})").status,
            200);
  EXPECT_EQ(db(ann, "PUT", at + "/" + bob.uid + "/life", "0").status, 401);
  EXPECT_EQ(db(bob, "PUT", at + "/members/" + bob.uid, R"("host")").status, 401);
  HttpResponse seen = db(bob, "GET", at);
  ASSERT_EQ(seen.status, 200) << seen.body;
  json record = json::parse(seen.body);
  EXPECT_EQ(record["members"], (json{{ann.uid, "host"}, {bob.uid, "client"}}));
  EXPECT_EQ(record[ann.uid]["ready"], "True");
  // A third signed-in player is refused by both the live record and the match call, with different
  // statuses.
  BackendPlayer cy = player("cy");
  EXPECT_EQ(db(cy, "GET", at).status, 401);
  EXPECT_EQ(cy.match(joined.matchID).status, 403);

  // One ready leaves the match Paired; the second moves it to Playing, after which cancelling is a
  // conflict.
  EXPECT_EQ(read(ann.onMatch("ready", joined.matchID)).state, "Paired");
  EXPECT_EQ(read(bob.onMatch("ready", joined.matchID)).state, "Playing");
  EXPECT_EQ(ann.onMatch("cancel", joined.matchID).status, 409);
  // The refused score must not use up ann's submission: her 4 is still accepted next, and the
  // match stays open until bob's score arrives.
  EXPECT_EQ(ann.onMatch("submit", joined.matchID, 500).status, 422);
  EXPECT_EQ(read(ann.onMatch("submit", joined.matchID, 4)).state, "Playing");
  OneVOneMatch result = read(bob.onMatch("submit", joined.matchID, 2));
  EXPECT_EQ(result.state, "Finished");
  EXPECT_EQ(result.winnerID, ann.uid);
  EXPECT_EQ(result.host.score, 4);
  // The winner ends with 100000 + 5000 - 500 = 104500 and the loser with 100000 - 5000 - 500 =
  // 94500, so the pair together lose just the two fees.
  EXPECT_EQ(ann.balance(), kPurse + kStake - kFee);
  EXPECT_EQ(bob.balance(), kPurse - kStake - kFee);

  // A rematch pairs the same two in a new match.
  OneVOneMatch again = read(bob.pair(kStake, joined.matchID));
  // Bob asks first this time, so the roles swap: he hosts and ann joins him.
  EXPECT_EQ(again.state, "Waiting");
  EXPECT_EQ(again.role, "Host");
  OneVOneMatch back = read(ann.pair(kStake, joined.matchID));
  EXPECT_EQ(back.matchID, again.matchID);
  EXPECT_NE(back.matchID, joined.matchID);
  EXPECT_EQ(back.state, "Paired");

  auto [code, listed] = runCommand({"--data", data, "backend", "matches"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(listed.find(joined.matchID + "  game pobo  stake 50.00  fee 5.00  Finished"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find(back.matchID), std::string::npos) << listed;
}

TEST_F(OneVOneServer, APlayerWhoGoesSilentLosesAfterTheTimeOut) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  std::string id = read(ann.pair(kStake)).matchID;
  bob.pair(kStake);
  ann.onMatch("ready", id);
  bob.onMatch("ready", id);
  // ann keeps her heartbeat; bob's window is gone.
  OneVOneMatch seen;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4 * kLeaveSeconds);
  // A beat every 300 ms is far inside the 3-second time-out, so only bob counts as silent. The
  // 12-second limit makes a match that never ends fail the checks below instead of hanging the
  // test.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    seen = read(ann.onMatch("alive", id, 1));
  } while (seen.state == "Playing" && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(seen.state, "Finished");
  EXPECT_EQ(seen.winnerID, ann.uid);
  EXPECT_EQ(ann.balance(), kPurse + kStake - kFee);
  EXPECT_EQ(bob.balance(), kPurse - kStake - kFee);
}

TEST_F(OneVOneServer, SixteenPlayersPairingAtOnceMakeEightMatches) {
  constexpr int kPlayers = 16;
  std::vector<BackendPlayer> players;
  for (int i = 0; i < kPlayers; ++i) players.push_back(player("p" + std::to_string(i)));
  // The stake is the same for everyone, so any two players can be matched.
  std::vector<Answer> answers = cloud::test::pairAtOnce(players, [](size_t) { return kStake; });
  std::map<std::string, std::set<std::string>> members;
  for (int i = 0; i < kPlayers; ++i) {
    ASSERT_TRUE(answers[i].ok()) << answers[i].body;
    std::string id = read(answers[i]).matchID;
    members[id].insert(players[i].uid);
    // The first player of a pair may have been answered Waiting, so the state is asked again now
    // that all the calls have returned.
    EXPECT_EQ(read(players[i].match(id)).state, "Paired");
  }
  // Eight ids with two different players each rule out both a player left alone and a third one
  // squeezed into a match.
  EXPECT_EQ(members.size(), size_t{kPlayers / 2});
  for (const auto& [id, who] : members) EXPECT_EQ(who.size(), 2u) << id;
  int64_t total = 0;
  for (const auto& p : players) total += p.balance();
  // Pairing alone takes stake and fee, as nobody plays here: 16 * (100000 - 5000 - 500) = 1512000.
  // A double charge or a missed one would change the sum.
  EXPECT_EQ(total, kPlayers * (kPurse - kStake - kFee));
}

}  // namespace
}  // namespace pobo
