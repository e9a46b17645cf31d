// The local cloud's tournament backend through its request handler: sign-in and tokens,
// the rules of create, search, join, init and submit, settlement and the money it moves,
// the stage, and the operator's commands.
#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <sstream>

#include "cloud/backend/BackendCommands.h"
#include "cloud/backend/StageGenerator.h"
#include "unit/cloud/backend_support.h"
#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

using backend::Tournaments;
using nlohmann::json;

// Times here are milliseconds since the Unix epoch or spans in milliseconds. The type is 64-bit,
// so 48 * kHour, the life of a tournament, is worked out in 64 bits wherever it is used.
constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t kStart = 1767225600000;  // 2026-01-01 00:00 UTC

// The fixture holds one cloud whose clock the test moves by hand, so a deadline or a token's
// expiry can be approached to the millisecond. Tests act as players through HTTP requests and
// reach into the backend directly just for money and operator work.
class BackendTest : public ::testing::Test {
 protected:
  // This must stay declared above fx: members are initialised in declaration order, and fx is
  // built from this pointer. Sharing it lets advance() move the same clock the cloud reads.
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(kStart);
  CloudFixture fx{clock};
  // The lambda keeps a pointer to the fixture, so it must not be used after the fixture is gone.
  // The headers arrive by value and are moved on, leaving the caller's own copy untouched.
  Sender send = [this](const std::string& m, const std::string& t, const std::string& b,
                       HttpHeaders h) { return fx.send(m, t, b, std::move(h)); };

  // The token in the returned player is issued at the clock's present time and is dead 25 hours
  // later, so a test that jumps further needs renew(). Money is added after sign-in because
  // credit() needs the uid; a balance of 0 skips that step.
  BackendPlayer player(const std::string& name, int64_t balance = 0) {
    BackendPlayer p = backendPlayer(send, name, "test-api-key");
    if (balance > 0) credit(p.uid, balance);
    return p;
  }
  // There is no request for adding money, so this works inside the backend's run(), which supplies
  // the time. The amount is in hundredths: 10000 is 100 units.
  void credit(const std::string& uid, int64_t amount) {
    fx.cloud().backend().run([&](Tournaments& t, int64_t nowMs) { t.credit(uid, amount, nowMs); });
  }
  // The creator pays nothing and is not entered by creating, so a player with no balance can call
  // this. A failure is recorded without stopping the test, and the id is then empty unless the
  // answer held one.
  std::string create(const BackendPlayer& p, int64_t fee, int limit,
                     const std::string& name = "Cup") {
    Answer a = p.create(name, fee, limit);
    EXPECT_TRUE(a.ok()) << a.body;
    return a.body.value("id", "");
  }
  void advance(int64_t ms) { clock->advanceMillis(ms); }
  // New backend tokens, after the clock passed their lifetime.
  void renew(std::vector<BackendPlayer*> players) {
    // Signing in again under the same name leads to the same uid, so replacing the token is
    // enough: balance, entries and scores stay with the player. The old token is simply dropped.
    for (auto* p : players) p->token = backendPlayer(send, p->name, "test-api-key").token;
  }
  // Looks through the one page it is given. A missing id gives a null value, and reading a key
  // from that gives null again, so a comparison fails normally instead of throwing.
  static json find(const Answer& search, const std::string& id) {
    for (const auto& m : search.body.value("content", json::array()))
      if (m["id"] == id) return m;
    return nullptr;
  }
  // A fee leaves the balance at join and comes back at settlement. The sum therefore equals what
  // was credited only when no joined tournament is still waiting to settle.
  int64_t totalBalance(const std::vector<BackendPlayer>& players) {
    int64_t sum = 0;
    for (const auto& p : players) sum += p.balance();
    return sum;
  }
};

TEST_F(BackendTest, SignInGivesATokenForThatPlayer) {
  BackendPlayer ann = player("ann");
  ASSERT_FALSE(ann.token.empty());
  Answer me = ann.get("/user");
  ASSERT_TRUE(me.ok()) << me.body;
  EXPECT_EQ(me.body["firstName"], "ann");
  EXPECT_EQ(me.body["email"], "ann@example.com");
  EXPECT_EQ(me.body["walletBalance"], 0);
  // The header keys open every answer, in their order.
  auto ordered =
      nlohmann::ordered_json::parse(send("GET", "/user", "", {{"bears", ann.token}}).body);
  // The plain json type sorts object keys and would hide the order they were sent in, so this
  // answer was parsed as ordered_json.
  std::vector<std::string> keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  // Stops the test here if the answer is short; otherwise keys.begin() + 5 below would run past
  // the end.
  ASSERT_GE(keys.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(keys.begin(), keys.begin() + 5),
      (std::vector<std::string>{"message", "isSuccessful", "successful", "jtwToken", "firstName"}));
  // A second sign-in gives another token; both work until they expire.
  BackendPlayer again = backendPlayer(send, "ann", "test-api-key");
  EXPECT_NE(again.token, ann.token);
  // The uid belongs to the player and not to the session, which is what renew() relies on.
  EXPECT_EQ(again.uid, ann.uid);
  EXPECT_TRUE(ann.get("/user").ok());
}

TEST_F(BackendTest, SignInRefusals) {
  // These two hold cloud ID tokens, not backend tokens. The /auth/facebook route trades the first
  // kind for the second, and its refusals are what the table lists.
  CloudPlayer ann = signInThrough(send, "ann", "test-api-key");
  CloudPlayer bob = signInThrough(send, "bob", "test-api-key");
  struct Case {
    const char* what;
    std::string idToken;
    std::string body;
    int status;
  } cases[] = {
      {"no ID token", "", "{}", 401},
      {"an unknown ID token", "not-a-token", "{}", 401},
      {"another player's id", ann.idToken, json{{"id", bob.uid}}.dump(), 403},
      {"a body that is not JSON", ann.idToken, "{first", 400},
      {"a name that is not text", ann.idToken, R"({"firstName": 7})", 400},
  };
  for (const auto& c : cases) {
    Answer a = answerOf(send("POST", "/auth/facebook", c.body, {{"Authorization", c.idToken}}));
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_FALSE(a.ok()) << c.what;
    EXPECT_FALSE(a.message().empty()) << c.what;
    // The fallback "x" makes a missing key fail: a refusal must still carry jtwToken, and it must
    // be empty.
    EXPECT_EQ(a.body.value("jtwToken", "x"), "") << c.what;
  }
  // An expired cloud ID token (they live an hour here).
  advance(2 * kHour);
  EXPECT_EQ(answerOf(send("POST", "/auth/facebook", "{}", {{"Authorization", ann.idToken}})).status,
            401);
}

// A path asked with another method is refused with 405, one the backend does not answer with
// 404; a path of its own is never taken as an id or a page; request bodies are read strictly,
// with the limits each text has.
TEST_F(BackendTest, RoutesAnswerTheirMethodAndReadBodiesStrictly) {
  // The tournament is real and the token valid, so the refusals below come from the method, the
  // path or the body and not from an unknown id or a missing sign-in.
  BackendPlayer ann = player("ann", 100000);
  std::string id = create(ann, 100, 5);
  // A null body is sent as no text at all; dumping it would send the word "null". The token goes
  // in both headers so that GET and POST cases can share this helper.
  auto send1 = [&](const char* method, const std::string& path, const json& body) {
    return answerOf(send(method, path, body.is_null() ? "" : body.dump(),
                         {{"Authorization", ann.token}, {"bears", ann.token}}));
  };
  // These are the longest texts the request body may hold for photoUrl and matchName. One more
  // character, 1025 or 2049, is refused with 400.
  const std::string photo(2048, 'p'), name(1024, 'n');
  // The statuses tell the layers apart. A matchID of 257 characters is stopped while the body is
  // read (400), while one of 65 gets through and is then not found (404). The score 4294967296 is
  // 2^32, one more than 32 bits hold; it is a proper integer, so it gets 422 rather than 400.
  struct Case {
    const char* method;
    std::string path;
    json body;
    int status;
  } cases[] = {
      {"GET", "/match/royal-rumble/create", nullptr, 405},
      {"POST", "/user", json::object(), 405},
      {"GET", "/auth/facebook", nullptr, 405},
      {"GET", "/match/one-v-one/pair", nullptr, 405},
      {"POST", "/match/one-v-one/" + id, json::object(), 405},
      {"POST", "/match/royal-rumble/players/" + id, json::object(), 405},
      {"GET", "/leader-board", nullptr, 404},
      {"GET", "/match/royal-rumble/init/a%2Fb", nullptr, 404},
      {"GET", "/match/royal-rumble/init/" + id + "/more", nullptr, 404},
      {"POST", "/match/royal-rumble/search/", json::object(), 404},
      {"POST", "/match/royal-rumble/search/first", json::object(), 400},
      {"GET", "/match/one-v-one/", nullptr, 404},
      {"GET", "/match/royal-rumble/nothing", nullptr, 404},
      {"POST", "/match/royal-rumble/join", {{"matchID", 5}, {"matchType", "RoyalRumble"}}, 400},
      {"POST", "/match/royal-rumble/search/0", {{"filter", "yes"}}, 400},
      {"POST", "/match/royal-rumble/search/0", {{"minimumAmount", 1.5}}, 400},
      {"POST",
       "/match/royal-rumble/create",
       {{"matchName", name + "n"},
        {"entryFee", 100},
        {"matchType", "RoyalRumble"},
        {"maxPlayers", 5}},
       400},
      {"POST",
       "/match/royal-rumble/submit",
       {{"matchID", id}, {"scores", "12"}, {"matchType", "RoyalRumble"}},
       400},
      {"POST",
       "/match/royal-rumble/submit",
       {{"matchID", id}, {"scores", {1, 2}}, {"matchType", "RoyalRumble"}},
       400},
      {"POST", "/match/one-v-one/pair", {{"stake", 100}, {"rematchOf", std::string(65, 'r')}}, 400},
      {"POST", "/match/one-v-one/alive", {{"matchID", "m"}, {"score", 4294967296LL}}, 422},
      {"POST", "/match/one-v-one/ready", {{"matchID", std::string(257, 'm')}}, 400},
      {"POST", "/match/one-v-one/ready", {{"matchID", std::string(65, 'm')}}, 404},
  };
  // A refusal must carry a message whichever layer made it, including the 404 and 405 of the
  // routing itself.
  for (const auto& c : cases) {
    Answer a = send1(c.method, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.dump();
    EXPECT_FALSE(a.ok()) << c.method << " " << c.path;
    EXPECT_FALSE(a.message().empty()) << c.method << " " << c.path;
  }
  // The longest texts each route allows.
  Answer made = send1(
      "POST", "/match/royal-rumble/create",
      {{"matchName", "Cup"}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 5}});
  EXPECT_TRUE(made.ok()) << made.body;
  // Both limits answer 400: the body allows 1024 characters, the tournament rule 40. The status
  // could not show which one refused, so the message is compared.
  EXPECT_EQ(
      send1(
          "POST", "/match/royal-rumble/create",
          {{"matchName", name}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 5}})
          .message(),
      "The tournament name is longer than 40 characters")
      << "a name within the body's limit reaches the tournament's own rule";
  CloudPlayer bo = signInThrough(send, "bo", "test-api-key");
  // Exactly 2048 characters pass. The next request repeats this one with the same ID token and one
  // character more, so the length is the sole difference between success and 400.
  Answer signedIn = answerOf(send("POST", "/auth/facebook", json{{"photoUrl", photo}}.dump(),
                                  {{"Authorization", bo.idToken}}));
  EXPECT_TRUE(signedIn.ok()) << signedIn.body;
  Answer tooLong = answerOf(send("POST", "/auth/facebook", json{{"photoUrl", photo + "p"}}.dump(),
                                 {{"Authorization", bo.idToken}}));
  EXPECT_EQ(tooLong.status, 400);
}

TEST_F(BackendTest, RequestsWithoutAValidTokenGet401) {
  BackendPlayer ann = player("ann", 100000);
  std::string id = create(ann, 100, 5);
  // Signed in before the clock jumps, so this token is a genuine one that has run out, unlike
  // "garbage", which was never issued.
  BackendPlayer expired = player("old");
  // The jump must pass 24 hours to expire the token but stay under 48, so that the tournament is
  // still open while its routes are tried.
  advance(25 * kHour);  // backend tokens live a day
  ann = player("ann");  // a fresh token for ann
  struct Route {
    const char* method;
    std::string path;
  } routes[] = {{"GET", "/user"},
                {"POST", "/match/royal-rumble/search/0"},
                {"POST", "/match/royal-rumble/create"},
                {"POST", "/match/royal-rumble/join"},
                {"GET", "/match/royal-rumble/init/" + id},
                {"POST", "/match/royal-rumble/submit"},
                {"GET", "/match/royal-rumble/players/" + id}};
  for (const auto& r : routes) {
    // The body "{}" names no tournament, fee or score, yet the answer must be 401: a caller
    // without a valid token is not told what else is wrong.
    for (const std::string& token : {std::string(), std::string("garbage"), expired.token}) {
      Answer a =
          answerOf(send(r.method, r.path, "{}", {{"Authorization", token}, {"bears", token}}));
      EXPECT_EQ(a.status, 401) << r.method << " " << r.path << " token " << token.size();
      EXPECT_FALSE(a.ok());
      // The fallback is true, so an answer that leaves the key out fails here.
      EXPECT_EQ(a.body.value("successful", true), false);
    }
  }
  EXPECT_EQ(expired.get("/user").message(), "Token expired");
  EXPECT_TRUE(ann.get("/user").ok());
  // A GET may carry the token in "bears" alone.
  EXPECT_TRUE(answerOf(send("GET", "/user", "", {{"bears", ann.token}})).ok());
}

TEST_F(BackendTest, CreateChecksItsFields) {
  BackendPlayer ann = player("ann");
  const std::string forty(40, 'x');
  // Limits are tried from both sides where possible: 40 and 41 characters, 2 and 1 players, 100
  // and 101 players. Two of these cases succeed and a third tournament is opened below them, so at
  // most two more accepted cases fit before ann meets the limit of five open tournaments.
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"matchName", forty}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 2}},
       200},
      {{{"matchName", forty + "x"},
        {"entryFee", 100},
        {"matchType", "RoyalRumble"},
        {"maxPlayers", 2}},
       400},
      {{{"matchName", "a\tb"}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 2}},
       400},
      {{{"matchName", "Cup"}, {"entryFee", 0}, {"matchType", "RoyalRumble"}, {"maxPlayers", 10}},
       400},
      {{{"matchName", "Cup"}, {"entryFee", -100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 10}},
       400},
      {{{"matchName", "Cup"},
        {"entryFee", 100000001},
        {"matchType", "RoyalRumble"},
        {"maxPlayers", 10}},
       400},
      {{{"matchName", "Cup"},
        {"entryFee", "100"},
        {"matchType", "RoyalRumble"},
        {"maxPlayers", 10}},
       400},
      {{{"matchName", "Cup"}, {"entryFee", 1.5}, {"matchType", "RoyalRumble"}, {"maxPlayers", 10}},
       400},
      {{{"matchName", "Cup"}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 1}},
       400},
      {{{"matchName", "Cup"}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 100}},
       200},
      {{{"matchName", "Cup"}, {"entryFee", 100}, {"matchType", "RoyalRumble"}, {"maxPlayers", 101}},
       400},
      {{{"matchName", "Cup"}, {"entryFee", 100}, {"matchType", "OnevOne"}, {"maxPlayers", 10}},
       400},
      {json::array({1, 2}), 400},
  };
  for (const auto& c : cases) {
    Answer a = ann.post("/match/royal-rumble/create", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    // The success flag inside the body must agree with the HTTP status, since a client may look at
    // either.
    EXPECT_EQ(a.ok(), c.status == 200) << c.body;
  }
  // A blank name becomes the default one; the fee and limit are kept as sent.
  std::string id = create(ann, 5000000, 3, "   ");
  json row = find(ann.search(), id);
  EXPECT_EQ(row["name"], "New Tournament");
  EXPECT_EQ(row["entryFee"], 5000000);
  EXPECT_EQ(row["competitorLimit"], 3);
  // Creating is not joining: ann made this tournament and still has to join and pay like other
  // players, hence also registered being false below.
  EXPECT_EQ(row["numberOfCompetitors"], 0);
  // The start is the creation time, and the clock has not moved since the fixture was built. The
  // 48 hours until the end count from here.
  EXPECT_EQ(row["startTime"], kStart);
  EXPECT_EQ(row["registered"], false);
}

TEST_F(BackendTest, SearchListsNewestFirstInPagesOfFifty) {
  BackendPlayer ann = player("ann");
  std::vector<BackendPlayer> creators;  // five open tournaments a player at most
  // Eleven creators with five tournaments each give the 55 needed for one full page and a partial
  // second one.
  for (int i = 0; i < 11; ++i) creators.push_back(player("c" + std::to_string(i)));
  std::vector<std::string> ids;
  for (int i = 0; i < 55; ++i) {
    // Integer division hands out the work in fives: i = 0 to 4 goes to c0, 5 to 9 to c1, and 50 to
    // 54 to c10.
    ids.push_back(create(creators[static_cast<size_t>(i / 5)], 100, 10, "T" + std::to_string(i)));
    // One second between creations gives each tournament its own start time, so newest first has a
    // single right answer.
    advance(1000);
  }
  Answer first = ann.search();
  ASSERT_TRUE(first.ok()) << first.body;
  ASSERT_EQ(first.body["content"].size(), 50u);
  // Pages count from zero. Page 0 runs from ids[54] down to ids[5], which is 50 rows, and page 1
  // holds ids[4] down to ids[0].
  EXPECT_EQ(first.body["content"][0]["id"], ids[54]);
  EXPECT_EQ(first.body["content"][49]["id"], ids[5]);
  EXPECT_EQ(first.body["numberOfElements"], 50);
  EXPECT_EQ(first.body["totalPages"], 2);
  EXPECT_EQ(first.body["getTotalElements"], 55);
  EXPECT_EQ(first.body["isFirst"], true);
  EXPECT_EQ(first.body["hasNext"], true);
  Answer second = ann.search(nullptr, 1);
  ASSERT_EQ(second.body["content"].size(), 5u);
  EXPECT_EQ(second.body["content"][4]["id"], ids[0]);
  EXPECT_EQ(second.body["isLast"], true);
  EXPECT_EQ(second.body["hasPrevious"], true);
  // A page past the end is an empty list and not an error, in contrast to the malformed and
  // negative page numbers below, which get 400.
  EXPECT_EQ(ann.search(nullptr, 2).body["content"].size(), 0u);
  EXPECT_EQ(ann.post("/match/royal-rumble/search/x", json::object()).status, 400);
  EXPECT_EQ(ann.post("/match/royal-rumble/search/-1", json::object()).status, 400);
}

TEST_F(BackendTest, SearchAppliesTheFilterBoundsAsTheBrowserDoes) {
  BackendPlayer ann = player("ann", 10000000);
  // Fees in hundredths; joined player counts.
  struct T {
    int64_t fee;
    int joined;
  } made[] = {{10000, 0}, {100000, 4}, {1000000, 4}, {5000000, 2}, {20050, 1}};
  std::vector<std::string> ids;
  std::vector<BackendPlayer> others;
  for (int i = 0; i < 5; ++i) others.push_back(player("p" + std::to_string(i), 10000000));
  // Five tournaments is the most ann may have open, so another row in this table needs another
  // creator. others must also hold at least as many players as the largest joined count.
  for (const auto& t : made) {
    ids.push_back(create(ann, t.fee, 100));
    for (int j = 0; j < t.joined; ++j) EXPECT_TRUE(others[j].join(ids.back()).ok());
  }
  // Amounts here are whole units while the table holds hundredths, so 100 to 10000 covers stored
  // fees from 10000 up to 1000000. The result is a set because order is not being tested.
  auto filtered = [&](int64_t minFee, int64_t maxFee, int minP, int maxP) {
    json request = {{"competitionName", ""},  {"minimumAmount", minFee}, {"maximumAmount", maxFee},
                    {"minimumPlayers", minP}, {"maximumPlayers", maxP},  {"sortField", ""},
                    {"ascending", true},      {"filter", true}};
    std::set<std::string> out;
    Answer a = ann.search(request);
    for (const auto& m : a.body["content"]) out.insert(m["id"]);
    return out;
  };
  // The browser's default filter: fees 100 to 10000 units, players 3 to unlimited; no
  // players counts as 1000, so an empty tournament passes.
  EXPECT_EQ(filtered(100, 10000, 3, 0), (std::set<std::string>{ids[0], ids[1], ids[2]}));
  // A fee of 200.50 is 200 whole units.
  EXPECT_EQ(filtered(200, 200, 0, 0), (std::set<std::string>{}));
  // The stored 20050 is cut down to 200, so it meets 200 to 200, and its one player lies within 1
  // to 3. The line above has the same fee bounds and fails on the players alone.
  EXPECT_EQ(filtered(200, 200, 1, 3), (std::set<std::string>{ids[4]}));
  // The fee of 5000000 hundredths fits, but a maximum of 0 beside a minimum of 0 shuts out the
  // tournament with two players. Beside a minimum of 3, as in the default filter, the same 0 means
  // no upper limit.
  EXPECT_EQ(filtered(50000, 50000, 0, 0), (std::set<std::string>{}));
  EXPECT_EQ(filtered(50000, 50000, 2, 2), (std::set<std::string>{ids[3]}));
  // Without the filter flag the bounds are ignored.
  json off = {{"minimumAmount", 1}, {"maximumAmount", 1}, {"filter", false}};
  // No fee here is 1 unit, so the bounds would leave nothing if they were applied; getting all
  // five back shows the flag decides.
  EXPECT_EQ(ann.search(off).body["content"].size(), 5u);
}

TEST_F(BackendTest, SearchFindsPartOfTheNameInAnyCaseWithWildcardsTakenLiterally) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  // The names are split between two creators because six would be over one player's limit of five.
  const std::string cup = create(ann, 100, 10, "Friday Cup"), big = create(ann, 100, 10, "BIG cup");
  const std::string pct = create(ann, 100, 10, "100% Fun"), low = create(ann, 100, 10, "a_b");
  // "aXb 100 Fun" is the decoy. With wildcards left active, "a_b" would match its "aXb", and "0%
  // f" would match from the last 0 of "100" to " Fun".
  const std::string bang = create(bob, 100, 10, "Wow!"),
                    plain = create(bob, 100, 10, "aXb 100 Fun");
  // Searches as bob and returns the ids found. With filter set it adds fee bounds of 2 to 2 units,
  // while the fees here are 100 hundredths, or 1 unit.
  auto named = [&](const std::string& part, bool filter = false) {
    json request = {{"competitionName", part}, {"filter", filter}};
    if (filter) {
      request["minimumAmount"] = 2;
      request["maximumAmount"] = 2;
    }
    std::set<std::string> out;
    Answer a = bob.search(request);
    EXPECT_TRUE(a.ok()) << a.body;
    for (const auto& m : a.body["content"]) out.insert(m["id"]);
    // The total must count the matches of this search and not the whole list, or the page count
    // would be wrong.
    EXPECT_EQ(a.body["getTotalElements"], out.size());
    return out;
  };
  EXPECT_EQ(named("").size(), 6u);
  EXPECT_EQ(named("cup"), (std::set<std::string>{cup, big}));
  EXPECT_EQ(named("CuP"), (std::set<std::string>{cup, big}));
  EXPECT_EQ(named("day c"), (std::set<std::string>{cup}));
  EXPECT_EQ(named("%"), (std::set<std::string>{pct}));    // not "anything"
  EXPECT_EQ(named("_"), (std::set<std::string>{low}));    // not "any one character"
  EXPECT_EQ(named("a_b"), (std::set<std::string>{low}));  // "aXb" does not match
  EXPECT_EQ(named("!"), (std::set<std::string>{bang}));   // the escape character itself
  EXPECT_EQ(named("0% f"), (std::set<std::string>{pct}));
  EXPECT_EQ(named("nothing like it"), (std::set<std::string>{}));
  // The quote and semicolon must be treated as plain text to look for. The next line checks that
  // the six tournaments are still there afterwards.
  EXPECT_EQ(named("'; DROP TABLE backend_tournaments; --"), (std::set<std::string>{}));
  EXPECT_EQ(named("").size(), 6u);
  // With the filter as well: both hold (a fee of 2 units matches no tournament here).
  EXPECT_EQ(named("cup", true), (std::set<std::string>{}));
}

TEST_F(BackendTest, APlayerKeepsAtMostFiveOpenTournamentsOfTheirOwn) {
  BackendPlayer ann = player("ann"), bob = player("bob");
  // The loop follows the constant, but the message and the total below spell out 5, so changing
  // the limit means changing those as well.
  for (int i = 0; i < backend::kMaxOpenPerCreator; ++i) create(ann, 100, 10);
  Answer sixth = ann.create("Sixth", 100, 10);
  EXPECT_EQ(sixth.status, 409);
  EXPECT_FALSE(sixth.ok());
  EXPECT_EQ(sixth.message(),
            "You already have 5 open tournaments; create another when one of them has ended");
  EXPECT_EQ(ann.search().body["getTotalElements"], 5);  // nothing was made
  EXPECT_TRUE(bob.create("Bob's", 100, 10).ok()) << "the limit is each player's own";
  // Once they have ended (48 hours), new ones may be opened.
  advance(48 * kHour);
  // The two days that ended the tournaments also outlived ann's token; without a new one the
  // create would get 401.
  renew({&ann});
  Answer next = ann.create("Next week", 100, 10);
  EXPECT_TRUE(next.ok()) << next.body;
}

TEST_F(BackendTest, ThePlayersAnswerMarksTheAskingPlayersOwnRow) {
  BackendPlayer ann = player("ann", 10000), bob = player("bob", 10000);
  const std::string id = create(ann, 100, 5);
  ASSERT_TRUE(ann.join(id).ok());
  ASSERT_TRUE(bob.join(id).ok());
  // Both players ask about the same tournament, so the same two rows must come back with the mark
  // moved from one to the other.
  for (const BackendPlayer* asking : {&ann, &bob}) {
    Answer a = asking->get("/match/royal-rumble/players/" + id);
    ASSERT_TRUE(a.ok()) << a.body;
    int mine = 0;
    for (const auto& p : a.body["players"]) {
      const bool me = p.value("me", false);
      mine += me ? 1 : 0;
      EXPECT_EQ(me, p["firstName"] == asking->name) << p;
    }
    // The comparison inside the loop cannot notice a missing row; this count can, since the asking
    // player's own row must be there exactly once.
    EXPECT_EQ(mine, 1);
  }
}

TEST_F(BackendTest, JoinDebitsTheFeeOnceAndRefusesWhatItMust) {
  BackendPlayer ann = player("ann", 10000);
  // One hundredth short of the fee of 100, the closest balance that must still be refused.
  BackendPlayer bob = player("bob", 99);
  BackendPlayer cat = player("cat", 10000);
  std::string id = create(ann, 100, 2);
  Answer joined = ann.join(id);
  EXPECT_TRUE(joined.ok()) << joined.body;
  Answer twice = ann.join(id);
  EXPECT_FALSE(twice.ok());
  EXPECT_EQ(twice.message(), "You have already joined this tournament");
  // 10000 less a single fee of 100: the refused second join took nothing.
  EXPECT_EQ(ann.balance(), 9900);

  Answer poor = bob.join(id);
  EXPECT_FALSE(poor.ok());
  EXPECT_EQ(poor.status, 402);
  EXPECT_EQ(poor.message(), "Your balance is below the entry fee");
  EXPECT_EQ(bob.balance(), 99);

  json row = find(ann.search(), id);
  EXPECT_EQ(row["numberOfCompetitors"], 1);
  EXPECT_EQ(row["registered"], true);
  // registered describes the asking player, so the same tournament shows true to ann and false to
  // bob.
  EXPECT_EQ(find(bob.search(), id)["registered"], false);

  EXPECT_TRUE(cat.join(id).ok());
  // Brings bob to exactly 100, enough for the fee, so a full tournament is the one reason left to
  // refuse him.
  credit(bob.uid, 1);
  Answer full = bob.join(id);
  EXPECT_EQ(full.message(), "This tournament is full");
  EXPECT_EQ(bob.balance(), 100);
  EXPECT_EQ(find(ann.search(), id)["matchStatus"], "full");

  EXPECT_EQ(ann.join("no-such-id").status, 404);
  // The userID in the body may not name somebody else: ann's token with bob's uid gets 403, so one
  // player cannot spend another's balance.
  EXPECT_EQ(ann.post("/match/royal-rumble/join",
                     {{"matchID", id}, {"matchType", "RoyalRumble"}, {"userID", bob.uid}})
                .status,
            403);
  // Created for the deadline alone. It has free places and bob can afford it, so when he is
  // refused after 48 hours it is for being too late, and his 100 stays untouched.
  std::string later = create(ann, 100, 10);
  advance(48 * kHour);
  renew({&bob});
  Answer ended = bob.join(later);
  EXPECT_EQ(ended.message(), "This tournament has ended");
  EXPECT_EQ(bob.balance(), 100);
}

TEST_F(BackendTest, InitGivesEveryPlayerTheSameStageAndStartsTheirGame) {
  BackendPlayer ann = player("ann", 1000), bob = player("bob", 1000), cat = player("cat");
  std::string id = create(ann, 100, 5);
  ASSERT_TRUE(ann.join(id).ok());
  ASSERT_TRUE(bob.join(id).ok());
  Answer notJoined = cat.get("/match/royal-rumble/init/" + id);
  EXPECT_EQ(notJoined.status, 403);
  EXPECT_EQ(notJoined.message(), "You have not joined this tournament");

  Answer a = ann.get("/match/royal-rumble/init/" + id);
  Answer b = bob.get("/match/royal-rumble/init/" + id);
  ASSERT_TRUE(a.ok()) << a.body;
  // The stage travels as JSON text inside a JSON string, so it has to be parsed a second time
  // below.
  ASSERT_TRUE(a.body["data"].is_string());
  EXPECT_EQ(a.body["data"], b.body["data"]);
  json stage = json::parse(a.body["data"].get<std::string>());
  ASSERT_EQ(stage.size(), 400u);
  std::string previous;
  // previous starts empty, so a stage may open with spikes; the rule is that two spikes never
  // follow each other, which would leave the player no platform between them.
  for (const auto& o : stage) {
    std::string item = o["item"];
    EXPECT_TRUE(item == "platform" || item == "breakPlatform" || item == "spikes") << item;
    EXPECT_FALSE(item == "spikes" && previous == "spikes");
    float x = o["coordinate"].get<float>();
    EXPECT_GE(x, backend::kStageMinX);
    EXPECT_LE(x, backend::kStageMaxX);
    EXPECT_EQ(o["hasLife"], false);
    previous = item;
  }
  EXPECT_EQ(find(ann.search(), id)["hasStarted"], true);
  EXPECT_EQ(find(ann.search(), id)["matchState"], "playing");
  // Another tournament draws its own stage.
  std::string other = create(ann, 100, 5);
  // The stage belongs to the tournament and not to the player, so ann must get a different one
  // here although she is the same caller.
  ASSERT_TRUE(ann.join(other).ok());
  EXPECT_NE(ann.get("/match/royal-rumble/init/" + other).body["data"], a.body["data"]);
  EXPECT_EQ(ann.get("/match/royal-rumble/init/unknown").status, 404);
}

TEST_F(BackendTest, SubmitTakesOnePlausibleScoreAfterInit) {
  BackendPlayer ann = player("ann", 1000), bob = player("bob", 1000);
  std::string id = create(ann, 100, 5);
  ASSERT_TRUE(ann.join(id).ok());
  ASSERT_TRUE(bob.join(id).ok());
  // Joining does not start the clock. Without an init there is no starting time to measure a score
  // against, so even a small score is refused.
  EXPECT_EQ(ann.submit(id, 3).message(), "Start the tournament game before submitting a score");
  ASSERT_TRUE(ann.get("/match/royal-rumble/init/" + id).ok());
  advance(30000);
  // A score may be at most the seconds since init plus 5. After 30 seconds 36 is one too many and
  // 35 is the highest accepted. These refusals do not use up the player's one submission, which is
  // why 35 still goes through below.
  struct Case {
    int64_t score;
    int status;
  } cases[] = {{500, 422}, {36, 422}, {-1, 422}};
  for (const auto& c : cases) EXPECT_EQ(ann.submit(id, c.score).status, c.status) << c.score;
  EXPECT_EQ(ann.post("/match/royal-rumble/submit",
                     {{"matchID", id}, {"scores", {1, 2}}, {"matchType", "RoyalRumble"}})
                .status,
            400);
  EXPECT_EQ(
      ann.post(
             "/match/royal-rumble/submit",
             {{"matchID", id}, {"userID", bob.uid}, {"scores", {1}}, {"matchType", "RoyalRumble"}})
          .status,
      403);
  Answer accepted = ann.submit(id, 35);  // 30 s played, 5 s of slack
  EXPECT_TRUE(accepted.ok()) << accepted.body;
  Answer again = ann.submit(id, 20);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "Your score has already been submitted");
  // Once a score is in, the game cannot be started again, so a player cannot replay a stage that
  // has been scored.
  EXPECT_EQ(ann.get("/match/royal-rumble/init/" + id).message(),
            "You have already played this tournament");
  json row = find(ann.search(), id);
  EXPECT_EQ(row["hasFinished"], true);
  // Two of the five places are taken and one has played, so the tournament stays open after ann's
  // score.
  EXPECT_EQ(row["matchEnded"], false);
  // A later init restarts the clock of that player's game.
  ASSERT_TRUE(bob.get("/match/royal-rumble/init/" + id).ok());
  advance(100000);
  ASSERT_TRUE(bob.get("/match/royal-rumble/init/" + id).ok());
  advance(10000);
  // Bob's first init was 110 seconds ago, which would allow 50. The second init was 10 seconds
  // ago, so his limit is 15: 50 is refused and 12 accepted.
  EXPECT_EQ(bob.submit(id, 50).status, 422);
  EXPECT_TRUE(bob.submit(id, 12).ok());
}

TEST_F(BackendTest, SettlementPaysThePoolOnceAfter48Hours) {
  BackendPlayer ann = player("ann", 1000), bob = player("bob", 1000), cat = player("cat", 1000);
  std::string id = create(ann, 300, 10);
  for (const auto* p : {&ann, &bob, &cat}) {
    ASSERT_TRUE(p->join(id).ok());
    ASSERT_TRUE(p->get("/match/royal-rumble/init/" + id).ok());
  }
  advance(60000);
  ASSERT_TRUE(ann.submit(id, 40).ok());
  ASSERT_TRUE(bob.submit(id, 55).ok());
  // cat never submits.
  EXPECT_EQ(ann.get("/match/royal-rumble/players/" + id).body["winners"].size(), 0u);
  // Sixty seconds have already passed, so this stops one millisecond before the 48 hours counted
  // from creation. The tokens are renewed at that point, leaving a single millisecond to separate
  // open from ended.
  advance(48 * kHour - 60000 - 1);
  renew({&ann, &bob, &cat});
  EXPECT_EQ(find(ann.search(), id)["matchEnded"], false);
  advance(1);
  // No settle call has been made: this search finds the deadline reached, settles the tournament
  // and already shows the result in its own answer.
  json row = find(ann.search(), id);
  EXPECT_EQ(row["matchEnded"], true);
  EXPECT_EQ(row["winners"], "bob");
  // The fee left bob with 700, and the pool is the whole 3 * 300 = 900 with nothing held back.
  // Cat's fee stays in it although she submitted no score.
  EXPECT_EQ(bob.balance(), 700 + 900);
  EXPECT_EQ(ann.balance(), 700);
  EXPECT_EQ(cat.balance(), 700);
  // Settled once: neither the next requests nor the operator pay again.
  int settledNow = -1;
  // settledNow starts at -1, so a callback that did not run would not pass for zero settlements.
  fx.cloud().backend().run([&](Tournaments& t, int64_t nowMs) { settledNow = t.settleDue(nowMs); });
  EXPECT_EQ(settledNow, 0);
  EXPECT_EQ(bob.balance(), 1600);

  Answer players = cat.get("/match/royal-rumble/players/" + id);
  ASSERT_TRUE(players.ok()) << players.body;
  // Rows go from best score to worst. A player without a score comes last with an empty list, not
  // a 0, and still gets a position.
  ASSERT_EQ(players.body["players"].size(), 3u);
  EXPECT_EQ(players.body["players"][0]["firstName"], "bob");
  EXPECT_EQ(players.body["players"][0]["score"], json::array({55}));
  EXPECT_EQ(players.body["players"][0]["position"], 1);
  EXPECT_EQ(players.body["players"][1]["firstName"], "ann");
  EXPECT_EQ(players.body["players"][1]["position"], 2);
  EXPECT_EQ(players.body["players"][2]["firstName"], "cat");
  EXPECT_EQ(players.body["players"][2]["score"], json::array());
  EXPECT_EQ(players.body["players"][2]["position"], 3);
  // Only the asking player's own e-mail address is shown.
  EXPECT_EQ(players.body["players"][0]["email"], "");
  EXPECT_EQ(players.body["players"][2]["email"], "cat@example.com");
  ASSERT_EQ(players.body["winners"].size(), 1u);
  EXPECT_EQ(players.body["winners"][0]["firstName"], "bob");

  Answer profile = bob.get("/user");
  EXPECT_EQ(profile.body["wins"], 1);
  EXPECT_EQ(profile.body["highestScore"], 55);
  EXPECT_EQ(ann.get("/user").body["losses"], 1);
  EXPECT_EQ(cat.submit(id, 1).message(), "This tournament has ended");
  EXPECT_EQ(auditProblems(fx.cloud().backend()), "");
}

TEST_F(BackendTest, EqualBestScoresShareThePoolAndNoScoresRefundTheFees) {
  BackendPlayer ann = player("ann", 1000), bob = player("bob", 1000), cat = player("cat", 1000);
  // The limit equals the number of entrants, so this one can settle as soon as the third score
  // arrives. The other has empty places and no scores, and has to wait for its deadline.
  std::string shared = create(ann, 101, 3);
  std::string empty = create(ann, 250, 5);
  for (const auto* p : {&ann, &bob, &cat}) {
    ASSERT_TRUE(p->join(shared).ok());
    ASSERT_TRUE(p->get("/match/royal-rumble/init/" + shared).ok());
    // Entry times must differ, because the odd hundredth of a shared pool goes to whoever joined
    // first.
    advance(1);  // bob joins before cat
  }
  ASSERT_TRUE(ann.join(empty).ok());
  ASSERT_TRUE(bob.join(empty).ok());
  advance(20000);
  ASSERT_TRUE(ann.submit(shared, 12).ok());
  ASSERT_TRUE(bob.submit(shared, 20).ok());
  // The last place's score settles at once: every place has played.
  ASSERT_TRUE(cat.submit(shared, 20).ok());
  EXPECT_EQ(find(ann.search(), shared)["matchEnded"], true);
  // Pool 303: 152 to the earlier entrant, 151 to the other.
  EXPECT_EQ(bob.balance(), 1000 - 101 - 250 + 152);
  // 303 split in two is 151 with 1 left over, which bob received for joining earlier, so cat gets
  // the plain share.
  EXPECT_EQ(cat.balance(), 1000 - 101 + 151);
  EXPECT_EQ(bob.get("/user").body["draws"], 1);
  Answer players = ann.get("/match/royal-rumble/players/" + shared);
  // Equal scores share position 1 and the next player is 3, not 2: the position counts how many
  // are ahead.
  EXPECT_EQ(players.body["players"][0]["position"], 1);
  EXPECT_EQ(players.body["players"][1]["position"], 1);
  EXPECT_EQ(players.body["players"][2]["position"], 3);
  EXPECT_EQ(players.body["winners"].size(), 2u);

  // The refund needs the full 48 hours, because nobody played the tournament with the fee of 250.
  advance(48 * kHour);
  renew({&ann, &bob, &cat});
  EXPECT_EQ(ann.balance(), 1000 - 101);  // the 250 came back
  // Bob now also has his 250 back, so the balances are 899, 1051 and 1050, which make up the 3000
  // credited at the start.
  EXPECT_EQ(bob.balance(), 1000 - 101 + 152);
  // Nothing was made or lost.
  EXPECT_EQ(totalBalance({ann, bob, cat}), 3000);
}

TEST_F(BackendTest, OperatorCommands) {
  // Text is in units and the result in hundredths, so "12.5" must be read as 12.50, giving 1250.
  // Digits are needed on both sides of a point, at most two after it, and zero or less gives no
  // value.
  struct AmountCase {
    const char* text;
    std::optional<int64_t> hundredths;
  } amounts[] = {
      {"500", 50000},       {"12.5", 1250},       {"12.50", 1250},         {"0.01", 1},
      {"0", std::nullopt},  {"-1", std::nullopt}, {"1.234", std::nullopt}, {"abc", std::nullopt},
      {"1.", std::nullopt}, {".5", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : amounts) EXPECT_EQ(backend::parseAmount(c.text), c.hundredths) << c.text;
  EXPECT_EQ(backend::formatAmount(1250), "12.50");
  EXPECT_EQ(backend::formatAmount(5), "0.05");

  // Runs one command the way a command line would, with "backend" as the first argument. Success
  // returns the printed text; failure returns "exit" and the code instead, and the error text is
  // handed over only if a caller asks for it.
  auto command = [&](std::vector<std::string> args, std::string* errText = nullptr) {
    std::ostringstream out, err;
    args.insert(args.begin(), "backend");
    int rc = backend::runOperatorCommand(fx.cloud().backend(), args, out, err);
    if (errText) *errText = err.str();
    return rc == 0 ? out.str() : "exit " + std::to_string(rc);
  };
  std::string err;
  EXPECT_EQ(command({"credit", "nobody", "5"}, &err), "exit 1");
  EXPECT_NE(err.find("Unknown player"), std::string::npos);
  BackendPlayer ann = player("ann");
  EXPECT_EQ(command({"credit", ann.uid, "12.5"}), ann.uid + ": credited 12.50, balance 12.50\n");
  EXPECT_EQ(ann.balance(), 1250);
  EXPECT_EQ(command({"credit", ann.uid, "1.234"}), "exit 1");
  // Still 12.50: the credit of "1.234" just above was refused outright and not rounded.
  EXPECT_EQ(command({"balance", ann.uid}), ann.uid + ": balance 12.50\n");
  std::string id = create(ann, 250, 4, "Friday");
  ASSERT_TRUE(ann.join(id).ok());
  std::string listed = command({"tournaments"});
  EXPECT_NE(listed.find(id + "  \"Friday\"  fee 2.50  players 1/4  scores 0"), std::string::npos)
      << listed;
  EXPECT_NE(listed.find("open"), std::string::npos);
  // From here to the settle command no player may send a request. A search settles what is due, as
  // the settlement test shows, and the listing would then no longer say "due".
  clock->advanceMillis(48 * kHour);
  EXPECT_NE(command({"tournaments"}).find("due"), std::string::npos);
  EXPECT_EQ(command({"settle"}), "settled 1 tournaments\nsettled 0 matches\n");
  // A second run finds nothing left, so an operator can repeat the command without paying twice.
  EXPECT_EQ(command({"settle"}), "settled 0 tournaments\nsettled 0 matches\n");
  renew({&ann});
  // 1250 less the fee of 250 left 1000, and the refund restores the 250.
  EXPECT_EQ(ann.balance(), 1250);  // the only entrant played nothing: refunded
  EXPECT_EQ(command({"frobnicate"}), "exit 1");
}

TEST(StageGenerator, KindsFollowTheSpikeRuleAndPositionsReadBackExactly) {
  std::map<std::string, int> kinds;
  // 50 seeds with 400 pieces each make the 20000 that the share of breakable platforms is divided
  // by below; change one and the other must follow.
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    auto stage = backend::drawStage(seed);
    ASSERT_EQ(stage.size(), 400u);
    for (size_t i = 1; i < stage.size(); ++i)
      ASSERT_FALSE(stage[i].item == "spikes" && stage[i - 1].item == "spikes") << seed << " " << i;
    for (const auto& o : stage) ++kinds[o.item];
    json parsed = json::parse(backend::stageJson(stage));
    ASSERT_EQ(parsed.size(), stage.size());
    for (size_t i = 0; i < stage.size(); ++i) {
      EXPECT_EQ(parsed[i]["item"], stage[i].item);
      // The parser reads the number as a double, so it is narrowed to float before an exact
      // comparison. The text must carry enough digits to lead back to the same float.
      EXPECT_EQ(static_cast<float>(parsed[i]["coordinate"].get<double>()), stage[i].coordinate);
    }
  }
  EXPECT_EQ(kinds.size(), 3u);
  // r = 2 gives a breakable platform a fifth of the time.
  EXPECT_NEAR(kinds["breakPlatform"] / 20000.0, 0.2, 0.02);
  // Over a tenth of the pieces must be spikes, so the rule against neighbours may not thin them
  // out too far.
  EXPECT_GT(kinds["spikes"], 2000);
  // The seed alone decides the stage: drawing twice from 7 must give the same first position.
  EXPECT_EQ(backend::drawStage(7)[0].coordinate, backend::drawStage(7)[0].coordinate);
  // Fixes the exact text: the order of the keys, no spaces, and the short form 84.70588 instead of
  // the long digits the float would show as a double.
  EXPECT_EQ(backend::stageJson({{"spikes", 84.70588f, false}}),
            R"([{"item":"spikes","coordinate":84.70588,"hasLife":false}])");
}

}  // namespace
}  // namespace pobo::cloud::test
