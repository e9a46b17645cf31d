// One-against-one matches of the local cloud's backend through its request handler: pairing,
// entry and the money it takes, ready, the result and what it pays, leaving, cancelling,
// rematches, the live record's rules, and many players pairing at once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cloud/backend/BackendCommands.h"
#include "unit/cloud/backend_support.h"
#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

using backend::Tournaments;
using nlohmann::json;

constexpr int64_t kStart = 1767225600000;  // 2026-01-01 00:00 UTC
// Amounts are in hundredths: the operator's list shows this stake as 10.00.
constexpr int64_t kStake = 1000;
// The fee grows with the stake. A stake of 2000 costs a fee of 200, as the sum in
// ManyPlayersPairingAtOnce relies on.
constexpr int64_t kFee = 100;
// What one player pays to enter: 1000 + 100 = 1100.
constexpr int64_t kEntry = kStake + kFee;
constexpr int64_t kPurse = 100000;

// Gives each test a cloud on a clock that moves only through advance, so time-outs and score
// limits can be hit to the second. Players act through the request handler, while money, the
// stored state and the live record can also be reached directly from the backend or as the
// operator.
class OneVOneTest : public ::testing::Test {
 protected:
  // Must be declared before fx, because members are initialised in this order and fx takes the
  // clock.
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(kStart);
  CloudFixture fx{clock};
  // Refers to this fixture through this, so players made with it may be used only while the test
  // object lives.
  Sender send = [this](const std::string& m, const std::string& t, const std::string& b,
                       HttpHeaders h) { return fx.send(m, t, b, std::move(h)); };

  BackendPlayer player(const std::string& name, int64_t balance = kPurse) {
    BackendPlayer p = backendPlayer(send, name, "test-api-key");
    // The money is credited in the backend directly, at the backend's own time, without a player's
    // request. A balance of 0 skips the credit.
    if (balance > 0)
      fx.cloud().backend().run(
          [&](Tournaments& t, int64_t nowMs) { t.credit(p.uid, balance, nowMs); });
    return p;
  }
  void advance(int64_t ms) { clock->advanceMillis(ms); }
  // The state as stored, without a request that would count as a sign of life.
  std::string stateNow(const std::string& id) {
    // Stays empty when the id is unknown, which equals none of the states the tests look for.
    std::string state;
    fx.cloud().backend().runMatches([&](backend::OneVOne& m, int64_t) {
      if (auto found = m.find(id)) state = found->state;
    });
    return state;
  }
  // Needs an answer whose data is an object, since value() throws on other types. A missing field
  // reads as an empty string, and the same holds for stateOf.
  static std::string idOf(const Answer& a) { return a.body["data"].value("matchID", ""); }
  static std::string stateOf(const Answer& a) { return a.body["data"].value("state", ""); }

  // ann hosts, bob joins: a Paired match.
  std::string paired(const BackendPlayer& host, const BackendPlayer& client,
                     int64_t stake = kStake) {
    // The order decides the roles: the first to ask becomes the host. Neither player may have an
    // open match, and no other match of this stake may be waiting, or the states below differ.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    Answer a = host.pair(stake);
    EXPECT_EQ(stateOf(a), "Waiting") << a.body;
    Answer b = client.pair(stake);
    EXPECT_EQ(stateOf(b), "Paired") << b.body;
    EXPECT_EQ(idOf(a), idOf(b));
    return idOf(a);
  }
  std::string playing(const BackendPlayer& host, const BackendPlayer& client) {
    std::string id = paired(host, client);
    // The first ready leaves the match Paired and the second starts it. The clock does not move
    // here, so scores and time-outs count from the moment this returns.
    EXPECT_TRUE(host.onMatch("ready", id).ok());
    Answer r = client.onMatch("ready", id);
    EXPECT_EQ(stateOf(r), "Playing") << r.body;
    return id;
  }
  // A database request as a signed-in player.
  HttpResponse db(const BackendPlayer& p, const std::string& method, const std::string& path,
                  const std::string& body = "") {
    return fx.send(method, "/db/" + path + ".json?auth=" + p.idToken, body);
  }
  json stored(const std::string& path) {
    // Read with the operator's secret, so the players' rules do not apply. A missing node answers
    // "null", which parses to a null value that tests can ask for with is_null.
    return json::parse(
        fx.send("GET", "/db/" + path + ".json?auth=" + std::string(CloudFixture::kOperator)).body);
  }
};

TEST_F(OneVOneTest, TwoPlayersOfTheSameStakeAndGameArePaired) {
  BackendPlayer ann = player("ann"), bob = player("bob"), cy = player("cy"), di = player("di");
  Answer hosted = ann.pair(kStake);
  ASSERT_TRUE(hosted.ok()) << hosted.body;
  json m = hosted.body["data"];
  EXPECT_EQ(m["state"], "Waiting");
  EXPECT_EQ(m["role"], "Host");
  EXPECT_EQ(m["stake"], kStake);
  EXPECT_EQ(m["fee"], kFee);
  // The prize is both stakes, 2 * 1000 = 2000. The fees are not part of it.
  EXPECT_EQ(m["prize"], 2 * kStake);
  EXPECT_EQ(m["host"]["id"], ann.uid);
  EXPECT_EQ(m["host"]["name"], "ann");
  EXPECT_TRUE(m["client"].is_null());
  EXPECT_EQ(ann.balance(), kPurse - kEntry);
  // Another stake, or another game, opens a match of its own.
  EXPECT_EQ(stateOf(cy.pair(2 * kStake)), "Waiting");
  // The empty second argument means no rematch, and the third names the game, which is also the
  // node its live record is stored under.
  Answer elsewhere = di.pair(kStake, "", "other-game");
  EXPECT_EQ(stateOf(elsewhere), "Waiting");

  // Three matches are waiting by now. Only ann's has both the stake and the game bob asks for.
  Answer joined = bob.pair(kStake);
  ASSERT_TRUE(joined.ok()) << joined.body;
  EXPECT_EQ(idOf(joined), m["matchID"]);
  EXPECT_EQ(joined.body["data"]["role"], "Client");
  EXPECT_EQ(joined.body["data"]["client"]["id"], bob.uid);
  EXPECT_EQ(bob.balance(), kPurse - kEntry);
  // The host learns of the opponent by asking for the match again, since the answer to pair came
  // before anyone had joined.
  Answer seen = ann.match(idOf(joined));
  ASSERT_TRUE(seen.ok()) << seen.body;
  EXPECT_EQ(stateOf(seen), "Paired");
  EXPECT_EQ(seen.body["data"]["role"], "Host");
  EXPECT_EQ(seen.body["data"]["client"]["name"], "bob");
  // The live record names its members, as the backend wrote them.
  EXPECT_EQ(stored("matches/pobo/" + idOf(joined) + "/members"),
            (json{{ann.uid, "host"}, {bob.uid, "client"}}));
  EXPECT_EQ(stored("matches/other-game/" + idOf(elsewhere) + "/members"), (json{{di.uid, "host"}}));
}

TEST_F(OneVOneTest, ARetryGivesTheOpenMatchBackAndNobodyPairsWithThemselves) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  std::string id = idOf(ann.pair(kStake));
  // Asked again (a lost answer, another stake): the same match, nothing taken twice.
  EXPECT_EQ(idOf(ann.pair(kStake)), id);
  // If a player could join their own waiting match, this would answer Paired.
  EXPECT_EQ(stateOf(ann.pair(kStake)), "Waiting");
  // The open match wins over the new stake: ann gets the old match back and pays no second entry.
  EXPECT_EQ(idOf(ann.pair(5 * kStake)), id);
  EXPECT_EQ(ann.balance(), kPurse - kEntry);
  EXPECT_EQ(idOf(bob.pair(kStake)), id);
  // The same holds for the one who joined: asking again after a lost answer neither moves bob
  // elsewhere nor charges him twice.
  EXPECT_EQ(idOf(bob.pair(kStake)), id);
  EXPECT_EQ(bob.balance(), kPurse - kEntry);
}

TEST_F(OneVOneTest, PairRefusalsTakeNothing) {
  // An entry is 1100, so poor is one short at 1099 and exact has just enough. Together they pin
  // the check at the boundary.
  BackendPlayer ann = player("ann"), poor = player("poor", kEntry - 1);
  BackendPlayer exact = player("exact", kEntry);
  struct Case {
    const char* what;
    const BackendPlayer* who;
    json body;
    int status;
  } cases[] = {
      {"a balance short of stake and fee", &poor, {{"stake", kStake}, {"gameID", "pobo"}}, 402},
      {"no stake", &ann, {{"gameID", "pobo"}}, 400},
      {"a negative stake", &ann, {{"stake", -5}, {"gameID", "pobo"}}, 400},
      {"a stake past the limit", &ann, {{"stake", 100000001}, {"gameID", "pobo"}}, 400},
      {"a stake that is text", &ann, {{"stake", "1000"}, {"gameID", "pobo"}}, 400},
      {"no game", &ann, {{"stake", kStake}}, 400},
      {"a game that is no node name", &ann, {{"stake", kStake}, {"gameID", "po/bo"}}, 400},
      {"an unknown match to play again",
       &ann,
       {{"stake", kStake}, {"gameID", "pobo"}, {"rematchOf", "nope"}},
       404},
  };
  for (const auto& c : cases) {
    // The body is posted as it stands instead of through pair(), because the cases leave fields
    // out or give them the wrong type.
    Answer a = c.who->post("/match/one-v-one/pair", c.body);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_FALSE(a.ok()) << c.what;
    EXPECT_FALSE(a.message().empty()) << c.what;
  }
  EXPECT_EQ(ann.balance(), kPurse);
  EXPECT_EQ(poor.balance(), kEntry - 1);
  // Nothing was left open by the refusals: the first real pair opens a match.
  EXPECT_EQ(stateOf(exact.pair(kStake)), "Waiting");
  // Paying the entry may bring a balance down to exactly 0.
  EXPECT_EQ(exact.balance(), 0);
  // Had one of the refused requests left a match open for ann, she would get that one back here as
  // Waiting instead of joining the new one.
  EXPECT_EQ(stateOf(ann.pair(kStake)), "Paired");
}

TEST_F(OneVOneTest, ReadyFromBothStartsTheGame) {
  BackendPlayer ann = player("ann"), bob = player("bob"), cy = player("cy");
  // The higher stake keeps cy's match apart, so ann and bob pair with each other below.
  std::string waiting = idOf(cy.pair(3 * kStake));
  EXPECT_EQ(cy.onMatch("ready", waiting).status, 409);  // nobody to play yet
  std::string id = paired(ann, bob);
  // A stranger to an existing match gets 403, while an id that does not exist gets 404.
  EXPECT_EQ(cy.onMatch("ready", id).status, 403);
  EXPECT_EQ(cy.match(id).status, 403);
  EXPECT_EQ(ann.match("no-such-match").status, 404);
  Answer one = ann.onMatch("ready", id);
  EXPECT_EQ(stateOf(one), "Paired");
  EXPECT_EQ(one.body["data"]["host"]["ready"], true);
  EXPECT_EQ(one.body["data"]["client"]["ready"], false);
  advance(1000);
  EXPECT_EQ(stateOf(bob.onMatch("ready", id)), "Playing");
  EXPECT_EQ(stateOf(ann.onMatch("ready", id)), "Playing");  // again: no change
  // A score of 0 fits even though no time has passed since the start, and its acceptance shows
  // that the game is running.
  EXPECT_EQ(ann.onMatch("submit", id, 0).status, 200);
}

TEST_F(OneVOneTest, TheResultPaysTheWinnerBothStakesAndADrawGivesEachTheirStake) {
  // Everyone enters for 1100. The winner gets 2000 back and ends 900 up, the loser ends 1100 down,
  // and in a draw each gets the stake of 1000 back and is down by the fee of 100.
  struct Case {
    int64_t hostScore, clientScore;
    int64_t hostDelta, clientDelta;  // against the balance before entry
    const char* winner;              // "host", "client" or "draw"
  } cases[] = {
      {15, 10, kStake - kFee, -kEntry, "host"},
      {4, 16, -kEntry, kStake - kFee, "client"},
      {12, 12, -kFee, -kFee, "draw"},
      {0, 0, -kFee, -kFee, "draw"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.winner + std::to_string(n));
    // New players in each round start from a full purse and an empty record, so the deltas and the
    // counts of 0 or 1 below hold for every case.
    BackendPlayer host = player("h" + std::to_string(n)), client = player("c" + std::to_string(n));
    ++n;
    std::string id = playing(host, client);
    // The wait has to be long enough as well: 10 s allow a score of 15 but not 16, as
    // ScoresMustFitTheTimeSinceTheStart shows, and one case submits 16.
    advance(12 * 1000);  // within the leave time-out
    Answer first = host.onMatch("submit", id, c.hostScore);
    ASSERT_TRUE(first.ok()) << first.body;
    EXPECT_EQ(stateOf(first), "Playing");  // waits for the other score
    EXPECT_EQ(first.body["data"]["host"]["submitted"], true);
    Answer last = client.onMatch("submit", id, c.clientScore);
    ASSERT_TRUE(last.ok()) << last.body;
    EXPECT_EQ(stateOf(last), "Finished");
    // The table names the winner by role. The answer carries that player's id, or the word draw.
    std::string winner = c.winner == std::string("host")     ? host.uid
                         : c.winner == std::string("client") ? client.uid
                                                             : "draw";
    EXPECT_EQ(last.body["data"]["winnerID"], winner);
    EXPECT_EQ(last.body["data"]["host"]["score"], c.hostScore);
    EXPECT_EQ(host.balance(), kPurse + c.hostDelta);
    EXPECT_EQ(client.balance(), kPurse + c.clientDelta);
    // Settled once: nothing more moves.
    EXPECT_EQ(client.onMatch("submit", id, c.clientScore).status, 409);
    // The refused second submit must not pay out again.
    EXPECT_EQ(host.balance(), kPurse + c.hostDelta);
    // Seen from the host's side, so a win of the client counts as a loss here.
    json profile = host.get("/user").body;
    EXPECT_EQ(profile["wins"], c.winner == std::string("host") ? 1 : 0);
    EXPECT_EQ(profile["losses"], c.winner == std::string("client") ? 1 : 0);
    EXPECT_EQ(profile["draws"], c.winner == std::string("draw") ? 1 : 0);
  }
  // Runs once over all the matches above, since they share one backend. An empty text means that
  // the audit found nothing.
  EXPECT_EQ(auditProblems(fx.cloud().backend()), "");
}

TEST_F(OneVOneTest, ScoresMustFitTheTimeSinceTheStart) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  std::string id = paired(ann, bob);
  // Before the start there is no time to measure a score against, so the state refuses it with 409
  // and not the score check with 422.
  EXPECT_EQ(ann.onMatch("submit", id, 0).status, 409);  // not started
  ann.onMatch("ready", id);
  bob.onMatch("ready", id);
  advance(10 * 1000);
  // The cases run in order on one match. The refused scores come first, because once ann's submit
  // is accepted a further one meets 409 whatever its score. After 10 s the highest score that fits
  // is 15. 3000000000 does not fit a signed 32-bit number and must be refused like any other score
  // that is too high.
  struct Case {
    const char* verb;
    int64_t score;
    int status;
  } cases[] = {
      {"alive", 16, 422},  {"alive", -1, 422},          {"submit", 16, 422},
      {"submit", -3, 422}, {"submit", 3000000000, 422}, {"alive", 15, 200},
      {"submit", 15, 200}, {"submit", 15, 409},  // once
  };
  for (const auto& c : cases) {
    Answer a = ann.onMatch(c.verb, id, c.score);
    EXPECT_EQ(a.status, c.status) << c.verb << " " << c.score << ": " << a.body;
  }
  // The refused scores left no mark on the stored one, and the match stays open because bob has
  // not submitted.
  EXPECT_EQ(ann.match(id).body["data"]["host"]["score"], 15);
  EXPECT_EQ(stateOf(ann.match(id)), "Playing");
}

TEST_F(OneVOneTest, APlayerSilentForTheLeaveTimeOutLosesOrEndsTheMatchBeforeTheStart) {
  // 15 s without a sign of life: a player in a game loses; before the start the match is
  // cancelled and both entries come back.
  struct Case {
    const char* what;
    const char* stage;     // "Waiting", "Paired", "Playing"
    bool annAlive;         // ann keeps sending heartbeats
    int64_t annScore = 0;  // heartbeat scores when both fall silent
    int64_t bobScore = 0;
    const char* state;
    const char* winner;  // "ann", "bob", "draw", ""
    // Changes against the purse before entry. 0 means that the whole entry came back, fee
    // included.
    int64_t annDelta, bobDelta;
  } cases[] = {
      {"bob leaves the game", "Playing", true, 0, 0, "Finished", "ann", kStake - kFee, -kEntry},
      {"both leave, ann was ahead", "Playing", false, 9, 4, "Finished", "ann", kStake - kFee,
       -kEntry},
      {"both leave level", "Playing", false, 5, 5, "Finished", "draw", -kFee, -kFee},
      {"bob leaves before the start", "Paired", true, 0, 0, "Cancelled", "", 0, 0},
      {"the host waits in silence", "Waiting", false, 0, 0, "Cancelled", "", 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackendPlayer ann = player("a" + std::to_string(n)), bob = player("b" + std::to_string(n));
    ++n;
    std::string id;
    // bob takes no part in this case, so the checks on him further down are skipped for it.
    if (std::string(c.stage) == "Waiting")
      id = idOf(ann.pair(7 * kStake));
    else
      id = std::string(c.stage) == "Playing" ? playing(ann, bob) : paired(ann, bob);
    // Scores of 9 and 5 need some time on the clock to be accepted. These heartbeats are also
    // signs of life, so the silence counted below starts here and not at the start of the game.
    if (c.annScore || c.bobScore) {
      advance(10 * 1000);
      ann.onMatch("alive", id, c.annScore);
      bob.onMatch("alive", id, c.bobScore);
    }
    // 14 s of silence settle nothing; heartbeats every 3 s keep a player in.
    for (int s = 0; s < 4; ++s) {
      // Four steps of 3 s and the 2 s after the loop make 14 s. One more second reaches the
      // time-out of 15 s for whoever sent nothing, while ann's last heartbeat is then only 3 s
      // old.
      advance(3000);
      if (c.annAlive) {
        EXPECT_TRUE(ann.onMatch("alive", id, 0).ok());
      }
    }
    advance(2000);
    // The request comes from a new player because one from ann or bob would count as a sign of
    // life and push the time-out back.
    player("x" + std::to_string(n)).balance();  // any request settles what is due
    EXPECT_NE(stateNow(id), c.state);
    advance(1000);
    // Keeps ann present at the very moment bob's time runs out, so only bob is counted as gone.
    if (c.annAlive) ann.onMatch("alive", id, 0);
    // Where both players are silent nobody from the match sends anything, so it takes somebody
    // else's request to settle it.
    player("y" + std::to_string(n)).balance();
    EXPECT_EQ(stateNow(id), c.state);
    Answer seen = ann.match(id);
    EXPECT_EQ(stateOf(seen), c.state) << seen.body;
    // Names are turned into ids; draw and the empty winner of a cancelled match are compared as
    // they are.
    std::string winner = c.winner == std::string("ann")   ? ann.uid
                         : c.winner == std::string("bob") ? bob.uid
                                                          : c.winner;
    EXPECT_EQ(seen.body["data"]["winnerID"], winner);
    EXPECT_EQ(ann.balance(), kPurse + c.annDelta);
    if (std::string(c.stage) != "Waiting") {
      EXPECT_EQ(bob.balance(), kPurse + c.bobDelta);
      // A late heartbeat changes nothing.
      EXPECT_EQ(stateOf(bob.onMatch("alive", id, 1)), c.state);
      EXPECT_EQ(bob.balance(), kPurse + c.bobDelta);
    }
  }
}

TEST_F(OneVOneTest, AWaitingMatchWhoseHostLeftIsNotJoined) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  std::string gone = idOf(ann.pair(kStake));
  // Exactly the time-out, with no second to spare: 15 s of silence are already enough.
  advance(15 * 1000);
  // The abandoned match has to be settled before a waiting one is looked for, or bob would be
  // paired with a host who is gone.
  Answer b = bob.pair(kStake);
  EXPECT_EQ(stateOf(b), "Waiting");
  EXPECT_NE(idOf(b), gone);
  EXPECT_EQ(ann.balance(), kPurse);
}

TEST_F(OneVOneTest, CancelBeforeTheStartRefundsEveryEntryOnce) {
  BackendPlayer ann = player("ann"), bob = player("bob"), cy = player("cy");
  std::string alone = idOf(ann.pair(kStake));
  EXPECT_EQ(cy.onMatch("cancel", alone).status, 403);
  Answer a = ann.onMatch("cancel", alone);
  ASSERT_TRUE(a.ok()) << a.body;
  EXPECT_EQ(stateOf(a), "Cancelled");
  EXPECT_EQ(ann.balance(), kPurse);
  // Cancelling twice answers like the first time instead of with an error, so a repeated request
  // does no harm, and no second refund follows.
  EXPECT_EQ(stateOf(ann.onMatch("cancel", alone)), "Cancelled");  // again: nothing more
  EXPECT_EQ(ann.balance(), kPurse);

  std::string id = paired(ann, bob);
  EXPECT_NE(id, alone);
  // One player being ready does not bind the other: bob may still cancel, and both entries come
  // back.
  ann.onMatch("ready", id);
  EXPECT_EQ(stateOf(bob.onMatch("cancel", id)), "Cancelled");
  EXPECT_EQ(ann.balance(), kPurse);
  EXPECT_EQ(bob.balance(), kPurse);
  EXPECT_EQ(bob.onMatch("ready", id).status, 409);

  // The cancelled match is no longer open for either player, so the same two can enter a new one.
  std::string started = playing(ann, bob);
  Answer late = ann.onMatch("cancel", started);
  // Once the game runs there is no refund. The refused cancel leaves the match Playing and both
  // entries paid.
  EXPECT_EQ(late.status, 409);
  EXPECT_FALSE(late.message().empty());
  EXPECT_EQ(stateOf(ann.match(started)), "Playing");
  EXPECT_EQ(ann.balance(), kPurse - kEntry);
  EXPECT_EQ(auditProblems(fx.cloud().backend()), "");
}

TEST_F(OneVOneTest, ARematchPairsTheSameTwoPlayers) {
  BackendPlayer ann = player("ann"), bob = player("bob"), cy = player("cy");
  std::string first = playing(ann, bob);
  EXPECT_EQ(ann.pair(kStake, first).status, 200);  // still open: the same match back
  // For a stranger the match to play again counts as unknown, so the answer is 404 here and not
  // the 403 given elsewhere.
  EXPECT_EQ(cy.pair(kStake, first).status, 404);   // not a member of it
  // 0 to 0 ends the match at once as a draw, without moving the clock. Each player is then down by
  // the fee of 100.
  ann.onMatch("submit", first, 0);
  bob.onMatch("submit", first, 0);
  ASSERT_EQ(stateOf(ann.match(first)), "Finished");

  // This match is kept for bob, although it waits with the same stake and game that a stranger may
  // ask for.
  Answer again = ann.pair(kStake, first);
  EXPECT_EQ(stateOf(again), "Waiting");
  // A stranger of the same stake does not take the place, and opens a match of their own.
  Answer stranger = cy.pair(kStake);
  EXPECT_EQ(stateOf(stranger), "Waiting");
  EXPECT_NE(idOf(stranger), idOf(again));
  // bob names the finished match, not the new one, and is led to the match ann opened for it.
  Answer back = bob.pair(kStake, first);
  EXPECT_EQ(stateOf(back), "Paired");
  EXPECT_EQ(idOf(back), idOf(again));
  EXPECT_NE(idOf(back), first);
  EXPECT_EQ(back.body["data"]["host"]["id"], ann.uid);
  // The draw cost 100 and the rematch 1100, so 100000 becomes 98800.
  EXPECT_EQ(ann.balance(), kPurse - kFee - kEntry);
  // A cancelled match is not played again.
  ann.onMatch("cancel", idOf(back));
  // Only the cancelled match is named here. ann has no open match any more, so the 409 comes from
  // the match she asks to play again.
  EXPECT_EQ(ann.pair(kStake, idOf(back)).status, 409);
}

// Pairing and cancelling again and again gives a player no more room: their halves in the
// matches not yet removed share one record's size, and a finished or cancelled match's record
// goes once its grace period has passed.
TEST_F(OneVOneTest, APlayersHalvesAreBoundedAcrossMatchesAndEndedRecordsGoAfterTheirGrace) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  // One value of 600 KiB fits and two together, 1200 KiB, do not.
  const std::string big = json(std::string(600 * 1024, 'x')).dump();
  // A path below ann's own half, which she may write, so a refusal can only come from the size.
  auto half = [&](const std::string& id) { return "matches/pobo/" + id + "/" + ann.uid + "/pad"; };
  const std::string first = paired(ann, bob);
  ASSERT_EQ(db(ann, "PUT", half(first), big).status, 200);
  // Cancelling frees ann to pair again, but the record stays for now and its 600 KiB still count
  // against her.
  ann.onMatch("cancel", first);
  const std::string second = paired(ann, bob);
  ASSERT_NE(second, first);
  HttpResponse refused = db(ann, "PUT", half(second), big);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("match storage"), std::string::npos) << refused.body;
  // The half in the second match can still be written; only the total is limited.
  EXPECT_EQ(db(ann, "PUT", half(second), "\"small\"").status, 200);
  ann.onMatch("cancel", second);

  // Within the grace period both records stay for the result screens and late answers.
  advance(LocalCloud::kMatchRecordGraceMs - 1000);
  // Both matches were cancelled without the clock moving, so their grace periods end together, one
  // second from now.
  EXPECT_FALSE(stored("matches/pobo/" + first).is_null());
  // Takes the clock to 60 s past the end of the grace period.
  advance(61000);
  const std::string third = paired(ann, bob);
  EXPECT_TRUE(stored("matches/pobo/" + first).is_null());
  EXPECT_TRUE(stored("matches/pobo/" + second).is_null());
  // With the old records gone their size no longer counts, so the value refused before now fits.
  EXPECT_EQ(db(ann, "PUT", half(third), big).status, 200);
}

TEST_F(OneVOneTest, TheLiveRecordIsReadByItsMembersAndEachWritesOnlyTheirHalf) {
  BackendPlayer ann = player("ann"), bob = player("bob"), cy = player("cy");
  std::string id = paired(ann, bob);
  const std::string at = "matches/pobo/" + id;
  const std::string half = R"({"name":"ann","ready":"True","score":0,"x":360,"y":900})";
  // The accepted writes build on each other, and bob's two leave exactly life 2 and score 3 for
  // the check below. The patch on the record names bob's half in its key and must be refused by
  // that path. The made-up match has no members, so nobody can start a record there by writing a
  // half.
  struct Case {
    const char* what;
    const BackendPlayer* who;
    const char* method;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"own half", &ann, "PUT", at + "/" + ann.uid, half, 200},
      {"own half, one key", &bob, "PATCH", at + "/" + bob.uid, R"({"score":3})", 200},
      {"a key below the own half", &bob, "PUT", at + "/" + bob.uid + "/life", "2", 200},
      {"the other's half", &ann, "PUT", at + "/" + bob.uid, half, 401},
      {"the other's half in a patch", &ann, "PATCH", at, "{\"" + bob.uid + "/score\":9}", 401},
      {"the members", &ann, "PUT", at + "/members", "{\"" + cy.uid + "\":\"client\"}", 401},
      {"one member", &bob, "PUT", at + "/members/" + bob.uid, "\"host\"", 401},
      {"the whole record", &ann, "PUT", at, "{}", 401},
      {"a stranger's half", &cy, "PUT", at + "/" + cy.uid, half, 401},
      {"a half of a match with no members", &cy, "PUT", "matches/pobo/made-up/" + cy.uid, half,
       401},
      {"a member reads the record", &bob, "GET", at, "", 200},
      {"a member reads the other's half", &ann, "GET", at + "/" + bob.uid, "", 200},
      {"a stranger reads", &cy, "GET", at, "", 401},
      {"a stranger reads a half", &cy, "GET", at + "/" + ann.uid, "", 401},
      {"every match", &ann, "GET", "matches/pobo", "", 401},
  };
  for (const auto& c : cases) {
    HttpResponse r = db(*c.who, c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  json record = stored(at);
  // Compared with what the backend wrote at pairing: the refused writes to the members changed
  // nothing.
  EXPECT_EQ(record["members"], (json{{ann.uid, "host"}, {bob.uid, "client"}}));
  EXPECT_EQ(record[ann.uid]["ready"], "True");
  EXPECT_EQ(record[bob.uid], (json{{"life", 2}, {"score", 3}}));
  EXPECT_FALSE(record.contains(cy.uid));
  // A member sees the whole record, the members and the other's half included, just as the
  // operator does.
  EXPECT_EQ(json::parse(db(ann, "GET", at).body), record);
}

TEST_F(OneVOneTest, ManyPlayersPairingAtOnceArePairedOnceAndTheMoneyAddsUp) {
  constexpr int kPlayers = 24;  // 12 of each stake
  std::vector<BackendPlayer> players;
  for (int i = 0; i < kPlayers; ++i) players.push_back(player("p" + std::to_string(i)));
  // Odd players ask for a stake of 1000 and even ones for 2000, 12 of each. The answers are in the
  // order of the players, so answers[i] belongs to players[i].
  std::vector<Answer> answers =
      pairAtOnce(players, [](size_t i) { return i % 2 ? kStake : 2 * kStake; });

  std::map<std::string, std::set<std::string>> members;  // match -> players
  for (int i = 0; i < kPlayers; ++i) {
    ASSERT_TRUE(answers[i].ok()) << answers[i].body;
    // Seen now, every match is paired.
    Answer now = players[i].match(idOf(answers[i]));
    // The first of each pair was told Waiting, as nobody had joined yet. That is why the state is
    // asked for again after all have paired.
    EXPECT_EQ(stateOf(now), "Paired") << now.body;
    EXPECT_EQ(now.body["data"]["stake"], i % 2 ? kStake : 2 * kStake);
    members[idOf(answers[i])].insert(players[i].uid);
  }
  // 24 players make 12 matches. Together with two different players in each, this rules out both a
  // match joined by three and a player left alone.
  EXPECT_EQ(members.size(), size_t{kPlayers / 2});
  for (const auto& [id, who] : members) EXPECT_EQ(who.size(), 2u) << id;

  int64_t total = 0;
  for (const auto& p : players) total += p.balance();
  // Each of the 12 pairs of one odd and one even player paid 1100 + 2200 = 3300, so 2400000 -
  // 39600 = 2360400 must be left. An entry taken twice or not at all would change the sum.
  EXPECT_EQ(total, kPlayers * kPurse - kPlayers / 2 * (kEntry + 2 * kStake + 2 * kFee));
}

TEST_F(OneVOneTest, TheOperatorListsMatchesAndSettlesTheLeftOnes) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  std::string id = playing(ann, bob);
  std::ostringstream out, err;
  // Commands write to the given streams and return 0 on success, so the test can read what an
  // operator would see.
  ASSERT_EQ(backend::runOperatorCommand(fx.cloud().backend(), {"backend", "matches"}, out, err), 0)
      << err.str();
  EXPECT_NE(out.str().find(id), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Playing"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("stake 10.00"), std::string::npos) << out.str();
  // Beyond the 15 s after which both players count as gone.
  advance(20 * 1000);
  // Empties the collected text, so the next search cannot match output of the command before.
  out.str("");
  // Settles the due match without a player's request having to arrive first.
  ASSERT_EQ(backend::runOperatorCommand(fx.cloud().backend(), {"backend", "settle"}, out, err), 0);
  EXPECT_NE(out.str().find("settled 1 matches"), std::string::npos) << out.str();
  out.str("");
  backend::runOperatorCommand(fx.cloud().backend(), {"backend", "matches"}, out, err);
  EXPECT_NE(out.str().find("Finished"), std::string::npos) << out.str();
  // Both entries, 2200, went in and 2000 is paid out whether there is a winner or a draw, so only
  // the two fees are missing from the sum.
  EXPECT_EQ(ann.balance() + bob.balance(), 2 * kPurse - 2 * kFee);
}

}  // namespace
}  // namespace pobo::cloud::test
