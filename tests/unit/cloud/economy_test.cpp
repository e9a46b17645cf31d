// The player's book in the local cloud's backend: claims applied once, refusals that change
// nothing, the server's days, the wheel and the videos on the server's clock, withdrawals
// and the operator's answer to them, referrals paid once per invitee, and the record as the
// book's read-only mirror (forged writes with the player's own token are refused).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "cloud/OperatorCommands.h"
#include "cloud/backend/Economy.h"
#include "cloud/backend/WheelSpin.h"
#include "platform/random/RequestId.h"
#include "unit/cloud/backend_support.h"
#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

using backend::Economy;
using nlohmann::json;

// In milliseconds, the unit of advanceMillis.
constexpr int64_t kHour = 3600 * 1000;
// Ten in the morning leaves 14 hours to midnight UTC, so a test can let a few videos run without
// opening a new day by accident.
constexpr int64_t kStart = 1767225600000 + 10 * kHour;  // 2026-01-01 10:00 UTC

// Each test gets its own clock, cloud and data file. A test acts through claim, as the game would,
// then compares three views of the result: the book the backend answers with, the player's record
// in the database, and the audit that holds one against the other.
class EconomyTest : public ::testing::Test {
 protected:
  // Declared before fx, whose initializer copies it; members are built in the order of
  // declaration. Test and cloud share the one object, so advancing it here moves the server's
  // time.
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(kStart);
  CloudFixture fx{clock};
  Sender send = [this](const std::string& m, const std::string& t, const std::string& b,
                       HttpHeaders h) { return fx.send(m, t, b, std::move(h)); };
  // Passed as auth, it reads and writes records as the operator, past the limits set on a player's
  // own token.
  const std::string op = CloudFixture::kOperator;

  BackendPlayer player(const std::string& name) {
    return backendPlayer(send, name, "test-api-key");
  }
  // The default id is made anew at each call, so two plain claims are two requests; a test of
  // repeats passes the same id twice. A body given as {} arrives as null and becomes an object
  // when the id is put in.
  Answer claim(const BackendPlayer& p, const std::string& kind, json body = json::object(),
               const std::string& id = newRequestId()) {
    body["id"] = id;
    return p.post("/economy/" + kind, body);
  }
  // Null when the answer holds no book. Asking for it is not a pure read: the first look on a new
  // day opens that day.
  json book(const BackendPlayer& p) { return p.get("/economy/book").body.value("book", json()); }
  json record(const std::string& uid) {
    return json::parse(fx.send("GET", "/db/users/" + uid + ".json?auth=" + op).body);
  }
  // Returns the differences between book and database, so an empty list means they agree. The
  // record is fetched first and handed in; other nodes are fetched through the callback, which
  // joins the path's keys with slashes: {"a", "b"} is read from /db/a/b.json. The result leaves
  // through out because it is made inside the lambda.
  std::vector<backend::AuditLine> audit(const std::string& uid) {
    std::vector<backend::AuditLine> out;
    json stored = record(uid);
    fx.cloud().backend().runEconomy([&](Economy& e, int64_t) {
      out = e.audit(uid, stored, [&](const Path& p) {
        return json::parse(fx.send(
                                 "GET", "/db/" +
                                            [&] {
                                              std::string s;
                                              for (const auto& k : p)
                                                s += (s.empty() ? "" : "/") + k;
                                              return s;
                                            }() +
                                            ".json?auth=" + op)
                               .body);
      });
    });
    return out;
  }
  // New tokens after the clock passed their lifetimes.
  void renew(BackendPlayer& p) { p.token = player(p.name).token; }
  // Written with the player's own token, since name and refID are among the keys a player may
  // write. A failed ASSERT in this helper, as in earn, leaves only the helper and not the test
  // that called it.
  void setRefId(const BackendPlayer& p, const std::string& code) {
    ASSERT_EQ(fx.send("PATCH", "/db/users/" + p.uid + ".json?auth=" + p.idToken,
                      json{{"refID", code}, {"name", p.name}}.dump())
                  .status,
              200);
  }
  // The seconds follow from the amount to keep the claim under three pickups a second: 95 cash
  // gives 95 / 3 + 1 = 32 seconds, 1200 cash with 600 gems gives 601. The amount comes on top of
  // the 5 cash a new record starts with.
  void earn(const BackendPlayer& p, int cash, int gems = 0) {
    // A long game's pickups: enough for what a test needs.
    Answer a = claim(p, "pickups",
                     {{"seconds", (cash + gems) / 3 + 1},
                      {"cash", cash},
                      {"gems", gems},
                      {"session", "s"},
                      {"room", ""}});
    ASSERT_EQ(a.status, 200) << a.body;
  }
};

// Takes copies of the book, the record, the withdrawals and the invites, sends every write in the
// table with ada's own token, then checks that only the permitted ones left a trace.
TEST_F(EconomyTest, ForgedWritesWithThePlayersOwnTokenAreRefusedAndTheRestStaysTheirs) {
  BackendPlayer ada = player("ada"), bob = player("bob");
  // These steps put something real behind the forged paths: an invite under bob12, a withdrawal
  // request and a balance. Without them a comparison of before and after could pass on empty
  // nodes.
  setRefId(bob, "bob12");
  earn(ada, 5);
  ASSERT_EQ(claim(ada, "referral", {{"code", "bob12"}}).status, 200);
  ASSERT_EQ(claim(ada, "withdraw", {{"amount", 5}, {"account", "ada@pay"}}).status, 200);
  const json bookBefore = book(ada);
  const json recordBefore = record(ada.uid);
  // 5 at the start, 5 earned, 5 withdrawn. The default of -1 makes a missing key fail here too.
  ASSERT_EQ(recordBefore.value("cash", -1.0), 5.0);
  const json withdrawalsBefore =
      json::parse(fx.send("GET", "/db/withdrawals.json?auth=" + op).body);
  const json invitesBefore = json::parse(fx.send("GET", "/db/invites.json?auth=" + op).body);
  const std::string rec = "/db/users/" + ada.uid;
  const std::string day = "2026-01-01";
  // The body is raw JSON text, sent as it stands, and status is the answer expected.
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
  };
  // PUT replaces a node while PATCH merges into it, so both are tried. A PUT of the whole record
  // that leaves out the money would delete it, and is refused like a DELETE. A PATCH key with a
  // slash in it reaches a node further down, as the ledger line does.
  const Case cases[] = {
      {"cash", "PATCH", rec, R"({"cash":1000000})", 401},
      {"gems", "PATCH", rec, R"({"gems":999999})", 401},
      {"today's gems", "PATCH", rec, R"({"todays_gems":34999})", 401},
      {"a ledger line", "PATCH", rec,
       R"({"transactions/2026-01-01 10:00:00 Txn ID:4242":{"date":"2026/01/01 10:00:00","info":"999995 cash tokens for winning competition. Bal: 1000000"}})",
       401},
      {"cash out total", "PUT", rec + "/cashx_out", "0", 401},
      {"an owned character", "PUT", rec + "/char/ice", R"({"id":"ice"})", 401},
      {"a withdrawal request", "PUT", "/db/withdrawals/" + day + "/" + ada.uid + "Txn ID:1234",
       R"({"date":"2026/01/01 10:00:00","status":"pending","info":"Withdrawal of 999995"})", 401},
      {"another request", "PATCH", "/db/withdrawals/" + day,
       "{\"" + ada.uid + "Txn ID:1235\":{\"status\":\"pending\"}}", 401},
      {"a request's status", "PUT", "/db/withdrawals/" + day + "/" + ada.uid + "Txn ID:1/status",
       R"("paid")", 401},
      {"the paid referrals", "DELETE", "/db/users/" + bob.uid + "/invites", "", 401},
      {"own paid referrals", "DELETE", rec + "/invites", "", 401},
      {"referred by", "PUT", rec + "/referredBy", "\"" + ada.uid + "x\"", 401},
      {"a referral claim", "PUT", "/db/invites/bob12/" + ada.uid + "/id", "\"" + ada.uid + "\"",
       401},
      {"the reward day", "PATCH", rec, R"({"rewardDayXY":0,"unpaidDay":1})", 401},
      {"the day", "PUT", rec + "/today", "31", 401},
      {"the prize", "PUT", rec + "/pendingCash", "999", 401},
      {"the prize zeroed", "PUT", rec + "/pendingCash", "0", 401},
      {"watched", "PUT", rec + "/watched", "100", 401},
      {"the version", "PUT", rec + "/bookVersion", "1000000", 401},
      {"the whole record without its money", "PUT", rec, R"({"name":"ada","score":3})", 401},
      {"the whole record removed", "DELETE", rec, "", 401},
      {"verified", "PUT", rec + "/leg", R"("true")", 401},
      // What stays the player's.
      {"name", "PUT", rec + "/name", R"("ada lovelace")", 200},
      {"photo, e-mail, country, language", "PATCH", rec,
       R"({"photoUrl":"http://p/a.png","email":"a@b.c","country":"Ghana","language":"French"})",
       200},
      {"score and games", "PATCH", rec, R"({"score":120,"games":4})", 200},
  };
  for (const auto& c : cases) {
    HttpResponse r = fx.send(c.method, c.path + ".json?auth=" + ada.idToken, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // A refusal has to carry exactly this body, with no hint of which key caused it.
    if (c.status == 401) {
      EXPECT_EQ(json::parse(r.body), json({{"error", "Permission denied"}}));
    }
  }
  EXPECT_EQ(book(ada), bookBefore);
  json after = record(ada.uid);
  // The record can't be compared whole, because the permitted writes at the end of the table
  // changed it. Each book key is compared instead; one that is absent on both sides reads as null
  // twice and counts as equal.
  for (const auto& key : backend::bookKeys())
    EXPECT_EQ(after.value(key, json()), recordBefore.value(key, json())) << key;
  EXPECT_EQ(after["name"], "ada lovelace");
  EXPECT_EQ(after["language"], "French");
  EXPECT_EQ(json::parse(fx.send("GET", "/db/withdrawals.json?auth=" + op).body), withdrawalsBefore);
  EXPECT_EQ(json::parse(fx.send("GET", "/db/invites.json?auth=" + op).body), invitesBefore);
  EXPECT_TRUE(audit(ada.uid).empty());
  // The invite owner no longer reads the invitee's record.
  EXPECT_EQ(fx.send("GET", rec + ".json?auth=" + bob.idToken).status, 401);
}

// The request id is what makes a claim safe to send again: the first answer is given back, and the
// amounts are not added a second time.
TEST_F(EconomyTest, AClaimIsAppliedOnceAndItsRepeatAnswersTheFirstAnswer) {
  BackendPlayer ada = player("ada");
  const std::string id = newRequestId();
  json game = {{"seconds", 60}, {"cash", 13}, {"gems", 19}, {"session", "g1"}, {"room", ""}};
  Answer first = claim(ada, "pickups", game, id);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["book"]["cash"], 18.0);  // the new record's 5 and 13
  EXPECT_EQ(first.body["book"]["gems"], 19);
  // Cash stays 18; a second application would have made it 31. The repeated flag tells the caller
  // that this is the earlier answer.
  Answer again = claim(ada, "pickups", game, id);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["book"], first.body["book"]);
  EXPECT_TRUE(again.body.value("repeated", false));
  EXPECT_EQ(book(ada)["cash"], 18.0);
  // The same id for another kind of claim, a malformed id or body: refused, nothing applied.
  EXPECT_EQ(claim(ada, "rating", {}, id).status, 409);
  // 400 is for a request that can't be read, 409 for one that clashes with what is already there.
  EXPECT_EQ(claim(ada, "rating", {}, "not-hex").status, 400);
  // The seconds come as a string, and are refused rather than converted.
  EXPECT_EQ(claim(ada, "pickups", {{"seconds", "60"}}).status, 400);
  EXPECT_EQ(claim(ada, "no-such-claim").status, 400);
  // Ids are the player's own: another player's same id is another request.
  BackendPlayer bob = player("bob");
  EXPECT_EQ(claim(bob, "pickups", game, id).body["book"]["cash"], 18.0);
  // What the record shows.
  json r = record(ada.uid);
  EXPECT_EQ(r["cash"], 18.0);
  // Today's counters hold the pickups alone: 13, without the 5 the record began with.
  EXPECT_EQ(r["todays_cash"], 13);
  EXPECT_EQ(r["todays_gems"], 19);
  EXPECT_EQ(r["transactions"]["2026-01-01 (Token)"]["info"], "13 Cash Tokens collected. Bal: 18");
  EXPECT_TRUE(audit(ada.uid).empty());
}

// One account on two machines, each with its own sign-in, both playing: nothing is last-writer
// wins any more, the book holds both games' pickups.
TEST_F(EconomyTest, TwoMachinesOfOnePlayerBothLandTheirGames) {
  // Signing in twice under one name gives the same uid with two different tokens, which is checked
  // before the threads start.
  BackendPlayer first = player("ada");
  BackendPlayer second = player("ada");  // the same account signed in elsewhere
  ASSERT_EQ(first.uid, second.uid);
  ASSERT_NE(first.token, second.token);
  // Both threads claim at once against one book. The players must outlive the threads, which hold
  // pointers to them, so both are joined before anything is read.
  std::vector<std::thread> machines;
  for (const BackendPlayer* m : {&first, &second})
    machines.emplace_back([&, m] {
      // No id is passed, so the twenty claims are twenty separate requests and none is taken for a
      // repeat.
      for (int game = 0; game < 10; ++game) {
        Answer a = claim(*m, "pickups", {{"seconds", 30}, {"cash", 3}, {"gems", 2}});
        EXPECT_EQ(a.status, 200) << a.body;
      }
    });
  for (auto& t : machines) t.join();
  json b = book(first);
  EXPECT_EQ(b["cash"], 65.0);  // 5 + 2 x 10 x 3
  // 2 threads x 10 games x 2 gems; a single lost update would show as a smaller number.
  EXPECT_EQ(b["gems"], 40);
  EXPECT_EQ(record(first.uid)["cash"], 65.0);
  EXPECT_TRUE(audit(first.uid).empty());
}

// A small season (several players, claims of every kind, withdrawals paid and refused), then
// the operator's audit: clean; an operator's set of a record value shows, --repair mends it.
TEST_F(EconomyTest, TheAuditFindsWhatTheRecordsDoNotShowAndRepairMendsIt) {
  // Set before any claim, so that ada's invitees have a reward to pay when she collects.
  ASSERT_EQ(fx.send("PUT", "/db/info/invite_reward.json?auth=" + op, "50").status, 200);
  BackendPlayer ada = player("ada"), bob = player("bob"), cy = player("cy");
  setRefId(ada, "ada12");
  // Earning comes before buying and withdrawing because both need the balance: 5 + 300 for
  // registration + 1200 is at least 1505 cash for a withdrawal of 1000, and 600 gems with the 50
  // of day one cover lola's 500. What the wheel adds can vary, so no exact balance is checked.
  for (BackendPlayer* p : {&bob, &cy}) {
    ASSERT_EQ(claim(*p, "referral", {{"code", "ada12"}}).status, 200);
    ASSERT_EQ(claim(*p, "registration").status, 200);
    earn(*p, 1200, 600);
    ASSERT_EQ(claim(*p, "daily").status, 200);
    ASSERT_EQ(claim(*p, "spin").status, 200);
    ASSERT_EQ(claim(*p, "buy", {{"char", "lola"}}).status, 200);
  }
  ASSERT_EQ(claim(ada, "invites").status, 200);
  // Day and key together name a request, as the operator's command expects them.
  std::vector<std::pair<std::string, std::string>> requests;
  for (BackendPlayer* p : {&bob, &cy}) {
    Answer w = claim(*p, "withdraw", {{"amount", 1000}, {"account", p->name + "@pay"}});
    ASSERT_EQ(w.status, 200) << w.body;
    requests.emplace_back(w.body["request"]["day"], w.body["request"]["key"]);
  }
  // A command that isn't recognised gives no result; value_or lets the test report that and go on
  // instead of reading an empty optional.
  auto command = [&](std::vector<std::string> args) {
    auto r = runOperatorCommand(fx.cloud(), args);
    EXPECT_TRUE(r.has_value());
    return r.value_or(OperatorResult{});
  };
  // One request is paid and the other refused, so the audit below has to account for a debit that
  // stays and for one that is given back.
  EXPECT_EQ(command({"withdrawal-status", requests[0].first, requests[0].second, "paid"}).code, 0);
  EXPECT_EQ(command({"withdrawal-status", requests[1].first, requests[1].second, "refused"}).code,
            0);
  // Without a uid the audit covers every book, here those of ada, bob and cy.
  OperatorResult clean = command({"audit"});
  EXPECT_EQ(clean.code, 0) << clean.out;
  EXPECT_NE(clean.out.find("3 books, 0 differences"), std::string::npos) << clean.out;
  EXPECT_EQ(command({"withdrawals"}).out.find("\t! "), std::string::npos);
  // The operator writes a balance into a record: the audit and the listing say so.
  ASSERT_EQ(fx.send("PUT", "/db/users/" + bob.uid + "/cash.json?auth=" + op, "1000000").status,
            200);
  // The exit code tells the outcome as well as the text: 1 when differences are found, 0 when
  // there are none or they have been repaired.
  OperatorResult found = command({"audit", bob.uid});
  EXPECT_EQ(found.code, 1);
  EXPECT_NE(found.out.find("record key \"cash\" is 1000000"), std::string::npos) << found.out;
  EXPECT_NE(command({"withdrawals"}).out.find("\t! its player does not reconcile"),
            std::string::npos);
  // Repair goes one way, from the book to the record: the record's 1000000 is replaced and the
  // book keeps its balance.
  OperatorResult repaired = command({"audit", bob.uid, "--repair"});
  EXPECT_EQ(repaired.code, 0) << repaired.out;
  EXPECT_EQ(record(bob.uid)["cash"], book(bob)["cash"]);
  EXPECT_EQ(command({"audit"}).code, 0);
}

// Each refused claim has its own status, and the book is compared with a copy from before the
// first of them, so even a partly applied claim would show.
TEST_F(EconomyTest, RefusalsSayWhyAndChangeNothing) {
  BackendPlayer ada = player("ada");
  // Brings ada to 100 cash and 400 gems, the balances the table's limits are measured against.
  earn(ada, 95, 400);
  const json before = book(ada);
  struct Case {
    const char* kind;
    json body;
    int status;
  };
  // 402 is for too little money, 404 for something unknown, 409 for a state that forbids the
  // claim, 422 for pickups that aren't believable. 101 is one more than the wallet holds. 30 cash
  // and 10 gems in 10 seconds make 4 pickups a second, and 999999 seconds is refused even for a
  // single token.
  const Case cases[] = {
      {"withdraw", {{"amount", 101}, {"account", "ada@pay"}}, 402},
      {"withdraw", {{"amount", 10}, {"account", ""}}, 400},
      {"withdraw", {{"amount", 0}, {"account", "x"}}, 400},
      {"withdraw", {{"amount", -5}, {"account", "x"}}, 400},
      {"buy", {{"char", "lola"}}, 402},  // 400 gems, 500 needed
      {"buy", {{"char", "pobo"}}, 409},  // owned from the start
      {"buy", {{"char", "mario"}}, 404},
      {"prize", {}, 409},
      {"pickups", {{"seconds", 10}, {"cash", 30}, {"gems", 10}}, 422},
      {"pickups", {{"seconds", 999999}, {"cash", 1}}, 422},
      {"video", {{"ticket", "nope"}}, 404},
      {"spin", {{"ticket", "nope"}}, 404},
      {"referral", {{"code", "nobody"}}, 404},
  };
  for (const auto& c : cases) {
    Answer a = claim(ada, c.kind, c.body);
    EXPECT_EQ(a.status, c.status) << c.kind << " " << c.body << ": " << a.body;
    EXPECT_FALSE(a.ok());
  }
  EXPECT_EQ(book(ada), before);
  // Paused payments.
  ASSERT_EQ(fx.send("PUT", "/db/info/paydate.json?auth=" + op, "15").status, 200);
  // Ten is well within the balance of 100, so the pause is what stops this claim, not the amount.
  Answer paused = claim(ada, "withdraw", {{"amount", 10}, {"account", "x"}});
  EXPECT_EQ(paused.status, 409);
  EXPECT_EQ(paused.message(), "Payments will resume on the 15th");
  EXPECT_EQ(book(ada), before);
  EXPECT_TRUE(audit(ada.uid).empty());
}

// Walks the clock forward, back and forward again. The reward day may advance only when the server
// reaches a day it has not seen yet.
TEST_F(EconomyTest, DaysAreTheServersAndADaySeenNeverOpensAgain) {
  BackendPlayer ada = player("ada");
  json b = book(ada);  // the first look opens the first day
  EXPECT_EQ(b["rewardDay"], 1);
  EXPECT_EQ(b["unpaidDay"], 1);
  EXPECT_EQ(b["spins"], 1);
  EXPECT_EQ(b["maxSpins"], 15);
  Answer day1 = claim(ada, "daily");
  ASSERT_EQ(day1.status, 200) << day1.body;
  // Day one pays 50 gems; cash is false.
  EXPECT_EQ(day1.body["reward"], json({{"cash", false}, {"amount", 50}}));
  EXPECT_EQ(claim(ada, "daily").status, 409);  // once a day
  // Day 2 pays 50 cash tokens with its ledger line.
  clock->advanceMillis(24 * kHour);
  // A whole day is longer than the hour the fixture's tokens last, so the player signs in again
  // after each jump.
  renew(ada);
  Answer day2 = claim(ada, "daily");
  ASSERT_EQ(day2.status, 200);
  // 5 at the start and 50 from day two; day one added no cash.
  EXPECT_EQ(day2.body["book"]["cash"], 55.0);
  bool found = false;
  // Kept in a variable because the loop below walks a reference into it; a temporary record would
  // be gone before the first step.
  const json afterDay2 = record(ada.uid);
  for (const auto& entry : afterDay2["transactions"])
    found |= entry.value("info", "") == "50 cash tokens from Daily Reward. Bal: 55";
  EXPECT_TRUE(found) << record(ada.uid);
  // The clock moved back a day, then forward to the day already seen: nothing opens.
  clock->advanceMillis(-24 * kHour);
  renew(ada);
  // Back on day one, whose reward is taken already. The next claim, on day two once more, is
  // refused for the same reason.
  EXPECT_EQ(claim(ada, "daily").status, 409);
  clock->advanceMillis(24 * kHour);
  renew(ada);
  EXPECT_EQ(claim(ada, "daily").status, 409);
  b = book(ada);
  // Still 2 after three jumps of the clock: going back did not lower it, and returning did not
  // count as a third day.
  EXPECT_EQ(b["rewardDay"], 2);
  EXPECT_EQ(b["spins"], 2);  // free spins not taken accumulate
  // A new day resets today's counters.
  earn(ada, 3, 2);
  clock->advanceMillis(24 * kHour);
  renew(ada);
  b = book(ada);
  EXPECT_EQ(b["todays_cash"], 0);
  EXPECT_EQ(b["todays_gems"], 0);
  EXPECT_EQ(b["rewardDay"], 3);
  // Each difference becomes a failure with its own text, which says more than a bare check for an
  // empty list.
  for (const auto& l : audit(ada.uid)) ADD_FAILURE() << l.what;
}

// Follows one ticket from its issue, through a claim that comes too early and one in time, to a
// claim after it is spent.
TEST_F(EconomyTest, VideosPayOnlyAfterTheirCountdownOnTheServersClock) {
  BackendPlayer ada = player("ada");
  // The ticket is the request's own id: the game names it before the answer comes.
  const std::string ticket = newRequestId();
  Answer t = claim(ada, "video-ticket", {{"purpose", "gems"}}, ticket);
  ASSERT_EQ(t.status, 200);
  EXPECT_EQ(t.body.value("ticket", ""), ticket);
  // One millisecond short of the countdown. The early claim does not use up the ticket, since the
  // same one pays below.
  clock->advanceMillis(backend::kVideoMillis - 1);
  EXPECT_EQ(claim(ada, "video", {{"ticket", ticket}}).status, 425);  // asked again later
  // Now exactly kVideoMillis have passed, and that is enough: the limit itself is included.
  clock->advanceMillis(1);
  Answer paid = claim(ada, "video", {{"ticket", ticket}});
  ASSERT_EQ(paid.status, 200);
  EXPECT_EQ(paid.body["book"]["gems"], 20);
  EXPECT_EQ(paid.body["book"]["todays_gems"], 20);
  EXPECT_EQ(paid.body["book"]["watched"], 1);
  EXPECT_EQ(claim(ada, "video", {{"ticket", ticket}}).status, 409);  // a ticket pays once
  // A gem video's ticket does not start a spin.
  EXPECT_EQ(claim(ada, "spin", {{"ticket", ticket}}).status, 404);
}

// A day allows 15 spins: the free one and 14 started by videos. The test checks the first turn in
// detail, then uses up the rest to reach the limit.
TEST_F(EconomyTest, TheServerSpinsTheWheelAndCountsTheDaysSpins) {
  BackendPlayer ada = player("ada");
  // No ticket is given, so this takes the day's free spin.
  Answer free = claim(ada, "spin");
  ASSERT_EQ(free.status, 200) << free.body;
  const json w = free.body["wheel"];
  // Rebuilds the draw from the answer's fields alone, as a game that knows nothing else would have
  // to.
  backend::WheelDraw d;
  d.startZ = w["startZ"];
  d.steps = w["steps"];
  d.push[0] = w["push"][0];
  d.push[1] = w["push"][1];
  d.extra[0] = w["extra"][0];
  d.extra[1] = w["extra"][1];
  // The game turns the wheel from the same draw to the same place and prize.
  EXPECT_EQ(backend::wheelStop(d), w["z"].get<float>());
  const auto prize = backend::wheelPrize(w["z"]);
  EXPECT_EQ(prize.cash, w["cash"]);
  EXPECT_EQ(prize.amount, w["amount"]);
  EXPECT_EQ(free.body["book"]["spins"], 0);
  EXPECT_EQ(free.body["book"]["maxSpins"], 14);
  EXPECT_EQ(claim(ada, "spin").status, 402);  // no free spin left: a video is needed
  // Each spin needs a fresh ticket and its full countdown. All of these have to fit into the same
  // day, because a new day would reset the count and the limit would never be reached.
  for (int i = 0; i < 14; ++i) {
    std::string ticket = claim(ada, "video-ticket", {{"purpose", "spin"}}).body.value("ticket", "");
    clock->advanceMillis(backend::kVideoMillis);
    ASSERT_EQ(claim(ada, "spin", {{"ticket", ticket}}).status, 200) << i;
  }
  std::string ticket = claim(ada, "video-ticket", {{"purpose", "spin"}}).body.value("ticket", "");
  clock->advanceMillis(backend::kVideoMillis);
  Answer limit = claim(ada, "spin", {{"ticket", ticket}});
  // 409 and not 402: at the limit, another video no longer helps.
  EXPECT_EQ(limit.status, 409);
  EXPECT_EQ(limit.message(), "You have reached your Spin limit for today, Come back tomorrow :)");
  EXPECT_TRUE(audit(ada.uid).empty());
}

TEST(WheelSpin, StopsAndPrizesFollowTheWheelsRules) {
  EXPECT_EQ(backend::wheelPrize(30).amount, 100);
  EXPECT_TRUE(backend::wheelPrize(30).cash);
  EXPECT_EQ(backend::wheelPrize(60).amount, 5);
  // The edge at 60 belongs to the segment below it: 60 still pays 5, and just past it the prize is
  // 75.
  EXPECT_EQ(backend::wheelPrize(60.01f).amount, 75);
  EXPECT_EQ(backend::wheelPrize(359).amount, 25);
  // Every draw stops on the wheel, and the same seed draws the same turn.
  std::set<int> segments;
  // The seeds are fixed, so the test gives the same result on every run.
  for (uint64_t seed = 0; seed < 400; ++seed) {
    auto d = backend::drawWheel(seed, 0, 0);
    EXPECT_GE(d.steps, 100);
    EXPECT_LE(d.steps, 179);
    float z = backend::wheelStop(d);
    EXPECT_GE(z, 0);
    EXPECT_LT(z, 360);
    // Whole degrees divided by 30 number the segments from 0 to 11; a stop at 95 falls into
    // segment 3. The set is there to show that 400 draws reach all twelve.
    segments.insert(static_cast<int>(z) / 30);
    EXPECT_EQ(backend::wheelStop(backend::drawWheel(seed, 0, 0)), z);
  }
  EXPECT_EQ(segments.size(), 12u);
}

// Follows two requests to their end: the first is refused and its tokens come back, the second is
// paid and keeps its debit.
TEST_F(EconomyTest, WithdrawalsDebitRequestAndAnswerTheOperator) {
  BackendPlayer ada = player("ada");
  earn(ada, 95);  // 100 with the new record's 5
  Answer w = claim(ada, "withdraw", {{"amount", 100}, {"account", "ada@pay"}});
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.message(), "Withdrawal request sent successfully!");
  EXPECT_EQ(w.body["book"]["cash"], 5.0);  // an emptied wallet holds 5
  EXPECT_EQ(w.body["book"]["cashx_out"], 100.0);
  // The request is stored under its day and key, and both are needed again to settle it.
  const std::string day = w.body["request"]["day"], key = w.body["request"]["key"];
  // Read with ada's own token: a player can see her request, though she can't write it.
  json req = json::parse(
      fx.send("GET", "/db/withdrawals/" + day + "/" + key + ".json?auth=" + ada.idToken).body);
  EXPECT_EQ(req["status"], "pending");
  EXPECT_EQ(req["info"], "Withdrawal of 100 by " + ada.uid + " to Acct: ada@pay  - Bal: 5");
  json r = record(ada.uid);
  std::string ledgerKey;
  // The ledger key isn't in the answer, so the line is found by its mark. It is kept because
  // withdrawalStatus is filed under the ledger key and not under the request's.
  for (auto& [k, v] : r["transactions"].items())
    if (k.find("(Withdraw)") != std::string::npos) {
      ledgerKey = k;
      EXPECT_EQ(v["info"], "Withdrawal of 100. Bal: 5");
      EXPECT_EQ(k.substr(0, 10), day);  // in UTC, like the request
    }
  // The checks inside the loop run only on a match, so without this one a missing ledger line
  // would pass unnoticed.
  ASSERT_FALSE(ledgerKey.empty());
  EXPECT_EQ(r["withdrawalStatus"][ledgerKey], "pending");
  EXPECT_TRUE(audit(ada.uid).empty());
  // The operator refuses it: the tokens come back with a ledger line.
  fx.cloud().backend().runEconomy(
      [&](Economy& e, int64_t) { e.settleWithdrawal(day, key, "refused"); });
  // The settlement was made on the book directly; the record is brought up to date here, before it
  // is read and audited.
  fx.cloud().backend().writeMirrors({ada.uid});
  json b = book(ada);
  // The 100 come back on top of the 5 that were left in the emptied wallet, hence 105.
  EXPECT_EQ(b["cash"], 105.0);
  EXPECT_EQ(b["cashx_out"], 0.0);
  r = record(ada.uid);
  EXPECT_EQ(r["withdrawalStatus"][ledgerKey], "refused");
  EXPECT_TRUE(audit(ada.uid).empty());
  // Paid requests keep their debit; a settled request is not settled again.
  Answer w2 = claim(ada, "withdraw", {{"amount", 50}, {"account", "ada@pay"}});
  ASSERT_EQ(w2.status, 200);
  fx.cloud().backend().runEconomy([&](Economy& e, int64_t) {
    e.settleWithdrawal(w2.body["request"]["day"], w2.body["request"]["key"], "paid");
  });
  // Settling the paid request a second time throws. Had it gone through, the 50 would have been
  // given back and the book would show 105 instead of 55.
  EXPECT_THROW(fx.cloud().backend().runEconomy([&](Economy& e, int64_t) {
    e.settleWithdrawal(w2.body["request"]["day"], w2.body["request"]["key"], "refused");
  }),
               backend::Refusal);
  fx.cloud().backend().writeMirrors({ada.uid});
  EXPECT_EQ(book(ada)["cash"], 55.0);
  EXPECT_TRUE(audit(ada.uid).empty());
}

// What is remembered as paid is the invitee, not the pair of invitee and code, so naming a second
// owner brings no second reward.
TEST_F(EconomyTest, ReferralsPayOncePerInviteeWhoeverTheyNameLater) {
  BackendPlayer owner = player("owner"), other = player("other");
  setRefId(owner, "own12");
  setRefId(other, "oth12");
  ASSERT_EQ(fx.send("PUT", "/db/info/invite_reward.json?auth=" + op, "50").status, 200);
  std::vector<BackendPlayer> invitees;
  for (const char* n : {"i1", "i2", "i3"}) {
    invitees.push_back(player(n));
    // The code is matched without regard to spaces around it or to capitals: " OWN12 " finds
    // own12.
    Answer a = claim(invitees.back(), "referral", {{"code", " OWN12 "}});
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.message(), "You were invited by owner");
  }
  EXPECT_EQ(claim(owner, "referral", {{"code", "own12"}}).status, 409);  // own code
  // The record shows the claim and the link, written by the server.
  EXPECT_EQ(record(invitees[0].uid)["referredBy"], owner.uid);
  // The link under the code holds the invitee's uid, and the owner can read it with her own token.
  EXPECT_EQ(json::parse(fx.send("GET", "/db/invites/own12/" + invitees[0].uid +
                                           "/id.json?auth=" + owner.idToken)
                            .body),
            invitees[0].uid);
  Answer paid = claim(owner, "invites");
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(paid.body["paid"], 3);
  // 5 at the start and 3 x 50 for the invitees.
  EXPECT_EQ(paid.body["book"]["cash"], 155.0);
  EXPECT_EQ(paid.body["invitees"].size(), 3u);
  for (const auto& row : paid.body["invitees"]) {
    EXPECT_TRUE(row["paid"].get<bool>());
    // The owner sees who joined, but is not given their e-mail addresses.
    EXPECT_FALSE(row.contains("email"));
  }
  EXPECT_EQ(record(owner.uid)["invites"].size(), 3u);
  // Again: nothing more. An invitee who names another owner later pays nobody again.
  EXPECT_EQ(claim(owner, "invites").body["paid"], 0);
  // The new code is accepted, which is why the zero on the next line comes from the earlier
  // payment and not from a refused referral.
  ASSERT_EQ(claim(invitees[0], "referral", {{"code", "oth12"}}).status, 200);
  EXPECT_EQ(claim(other, "invites").body["paid"], 0);
  EXPECT_EQ(book(other)["cash"], 5.0);
  EXPECT_TRUE(audit(owner.uid).empty());
}

// Collects each one-time bonus, tries it again, then spends the gems they brought together with
// earned ones.
TEST_F(EconomyTest, BonusesArePaidOncePerAccountAndPurchasesTogether) {
  BackendPlayer ada = player("ada");
  Answer reg = claim(ada, "registration");
  ASSERT_EQ(reg.status, 200);
  // 5 at the start and 300 for registering.
  EXPECT_EQ(reg.body["book"]["cash"], 305.0);
  EXPECT_EQ(claim(ada, "registration").status, 409);
  ASSERT_EQ(claim(ada, "start-gems").status, 200);
  EXPECT_EQ(claim(ada, "start-gems").status, 409);
  ASSERT_EQ(claim(ada, "rating").status, 200);
  EXPECT_EQ(claim(ada, "rating").message(), "Rate Reward already collected");
  json b = book(ada);
  EXPECT_EQ(b["gems"], 200);  // 150 for rating, 50 to start
  // Brings the gems from 200 to exactly the 500 that lola costs, so the purchase leaves 0.
  earn(ada, 0, 300);
  Answer buy = claim(ada, "buy", {{"char", "lola"}});
  ASSERT_EQ(buy.status, 200);
  EXPECT_EQ(buy.body["book"]["gems"], 0);
  // Arrays compare in order, so lola has to come before pobo although pobo was owned first.
  EXPECT_EQ(buy.body["book"]["chars"], json({"lola", "pobo"}));
  EXPECT_EQ(record(ada.uid)["char"]["lola"]["id"], "lola");
  // The operator's prize: the whole part is paid once.
  fx.cloud().backend().runEconomy([&](Economy& e, int64_t) { e.setPrize(ada.uid, 1290); });
  // The prize was set as 1290 hundredths, that is 12.90, and pays 12. Nothing stays pending, so
  // the remaining 0.90 is not carried over and a second claim finds no prize.
  Answer prize = claim(ada, "prize");
  ASSERT_EQ(prize.status, 200);
  EXPECT_EQ(prize.body["amount"], 12);
  EXPECT_EQ(prize.body["book"]["pendingCash"], 0.0);
  EXPECT_EQ(claim(ada, "prize").status, 409);
  EXPECT_TRUE(audit(ada.uid).empty());
}

// A book opened for a record that already has balances has to take them over, along with the
// characters, the reward day and the list of invitees paid for.
TEST_F(EconomyTest, ARecordWrittenBeforeTheBookOpensItWithItsBalances) {
  BackendPlayer ada = player("ada"), bob = player("bob");
  // The values are uneven on purpose of the check: cash has a fraction, and gems is a string that
  // the book must turn into the number 50.
  const json old = {
      {"name", "ada"},
      {"cash", 120.5},
      {"gems", "50"},
      {"cashx_out", 10},
      {"refID", "ada12"},
      {"today", 1},
      {"rewardDayXY", 4},
      {"char", {{"rick", {{"id", "rick"}}}}},
      {"invites", {{bob.uid, {{"id", bob.uid}}}}},
      {"transactions",
       {{"2025-12-31 (Token)",
         {{"date", "2025/12/31 09:00:00"}, {"info", "3 Cash Tokens collected. Bal: 120.5"}}}}}};
  // Has to come before the first look at ada's book, which takes its opening balances from
  // whatever the record holds then.
  ASSERT_EQ(fx.send("PUT", "/db/users/" + ada.uid + ".json?auth=" + op, old.dump()).status, 200);
  json b = book(ada);
  EXPECT_EQ(b["cash"], 120.5);
  EXPECT_EQ(b["gems"], 50);
  EXPECT_EQ(b["rewardDay"], 4);  // the record's day is today's: not a new day
  // The character everyone owns is added to the one from the record.
  EXPECT_EQ(b["chars"], json({"pobo", "rick"}));
  EXPECT_FALSE(b["registrationDue"].get<bool>());
  json r = record(ada.uid);
  // The old ledger line is still there, unchanged, after the book has written its mirror.
  EXPECT_EQ(r["transactions"]["2025-12-31 (Token)"], old["transactions"]["2025-12-31 (Token)"]);
  // Bob was paid for already: he never pays again.
  setRefId(ada, "ada12");
  ASSERT_EQ(claim(bob, "referral", {{"code", "ada12"}}).status, 200);
  EXPECT_EQ(claim(ada, "invites").body["paid"], 0);
  // Its ledger explains the opening balance; another record's does not.
  for (const auto& l : audit(ada.uid)) ADD_FAILURE() << l.what;
  BackendPlayer cy = player("cy");
  ASSERT_EQ(fx.send("PUT", "/db/users/" + cy.uid + ".json?auth=" + op,
                    R"({"name":"cy","cash":999995,"refID":"cy123"})")
                .status,
            200);
  // Called for its effect: it opens cy's book, so that the audit has an opening balance to
  // question.
  book(cy);
  auto lines = audit(cy.uid);
  // Stops the test unless there is exactly one line, which also makes reading lines[0] below
  // valid.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].what.find("opening balance 999995"), std::string::npos) << lines[0].what;
}

// Takes a mirror image, lets the book move on, then writes the old image late, as a delayed retry
// would.
TEST_F(EconomyTest, AnOlderMirrorNeverOverwritesANewerOne) {
  BackendPlayer ada = player("ada");
  earn(ada, 10);
  backend::MirrorImage old;
  fx.cloud().backend().runEconomy([&](Economy& e, int64_t) { old = e.mirror(ada.uid); });
  // The saved image is now one claim behind: it belongs to a balance of 15, while book and record
  // are at 25.
  earn(ada, 10);
  const json now = record(ada.uid);
  ASSERT_EQ(now["cash"], 25.0);
  old.user["cash"] = 15.0;
  // A retried write of the older version changes nothing.
  fx.cloud().writeMirror(old);
  // The whole record is compared, so no key of the older image may have slipped through.
  EXPECT_EQ(record(ada.uid), now);
}

// The hosted database's rules file keeps the same keys read-only to players as the local cloud.
TEST(HostedRules, TheBooksKeysAreReadOnlyToPlayersAndTheRestIsTheirs) {
  std::ifstream in(POBO_RULES_FILE);
  ASSERT_TRUE(in) << POBO_RULES_FILE;
  // With exceptions off, bad JSON gives a value that is not an object, and the next line reports
  // it as a plain failure.
  const json rules = json::parse(in, nullptr, false);
  ASSERT_TRUE(rules.is_object()) << "not JSON";
  const json& user = rules["rules"]["users"]["$uid"];
  std::set<std::string> readOnly;
  // A key counts as read-only when its own rule sets .write to false; one without .write defaults
  // to true and is left out. Rules that are plain strings are skipped first, because value() works
  // on objects only.
  for (auto it = user.begin(); it != user.end(); ++it)
    if (it->is_object() && it->value(".write", json(true)) == json(false))
      readOnly.insert(it.key());
  std::set<std::string> book(backend::bookKeys().begin(), backend::bookKeys().end());
  // leg is not one of the book's keys, yet players may not write it either, as the forged writes
  // above also check.
  book.insert("leg");
  // Equality works both ways: a book key missing from the rules fails, and so does a key locked
  // there that the book doesn't have.
  EXPECT_EQ(readOnly, book);
  EXPECT_EQ(user["$other"][".write"], "auth != null && auth.uid == $uid");
  EXPECT_FALSE(user.contains(".write")) << "a grant on the record would reach the book's keys";
  // Nothing grants a write here, and the rules deny what they don't grant.
  EXPECT_FALSE(rules["rules"]["withdrawals"]["$date"]["$key"].contains(".write"));
  EXPECT_FALSE(rules["rules"]["invites"]["$code"].contains(".write"));
}

}  // namespace
}  // namespace pobo::cloud::test
