// The tournament backend's messages: requests written key by key in order, answers read by
// key with defaults, the two success flags, the stage carried in "data", and answers that are
// not JSON objects.
#include <gtest/gtest.h>

#include "competitions/BackendMessages.h"
#include "competitions/HttpUtil.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

TEST(BackendRequests, AreWrittenWithEveryKeyInOrder) {
  RoyalRumbleSearchRequest unfiltered;
  // The whole text is compared, so the key order counts and empty or zero fields must still be
  // written.
  EXPECT_EQ(unfiltered.toJson(),
            R"({"competitionName":"","minimumAmount":0,"maximumAmount":0,"minimumPlayers":0,)"
            R"("maximumPlayers":0,"sortField":"","ascending":false,"filter":false})");
  // The values are given by position, in the same order as the keys appear in the text, so moving
  // a member changes what every such initialiser means.
  RoyalRumbleSearchRequest filtered{"", 100, 10000, 3, 0, "", true, true};
  EXPECT_EQ(
      filtered.toJson(),
      R"({"competitionName":"","minimumAmount":100,"maximumAmount":10000,)"
      R"("minimumPlayers":3,"maximumPlayers":0,"sortField":"","ascending":true,"filter":true})");

  MatchJoinRequest join{"t-13", "", "RoyalRumble"};
  EXPECT_EQ(join.toJson(), R"({"matchID":"t-13","userID":"","matchType":"RoyalRumble"})");
  // The scores are a list even when there is a single one, and are written as a JSON array.
  MatchPlayedRequest played{"t-13", "uid7", {241}, 0, "RoyalRumble"};
  EXPECT_EQ(
      played.toJson(),
      R"({"matchID":"t-13","userID":"uid7","scores":[241],"entryFee":0,"matchType":"RoyalRumble"})");
  MatchCreationRequest create{"New Tournament", 5000000, "RoyalRumble", 100};
  EXPECT_EQ(
      create.toJson(),
      R"({"matchName":"New Tournament","entryFee":5000000,"matchType":"RoyalRumble","maxPlayers":100})");
  // 64-bit fees stay whole.
  create.entryFee = 9000000000000LL;
  EXPECT_NE(create.toJson().find(R"("entryFee":9000000000000,)"), std::string::npos);
  FacebookLoginRequest login{"Ann", "Lee", "ann@example.com", "uid7", ""};
  EXPECT_EQ(
      login.toJson(),
      R"({"firstName":"Ann","lastName":"Lee","email":"ann@example.com","id":"uid7","photoUrl":""})");
  EXPECT_EQ(HighScoreRequest{12}.toJson(), R"({"score":12})");
  // The extra parentheses are needed because the preprocessor would take the commas inside the
  // braces as separators between macro arguments.
  EXPECT_EQ((OneVOnePairRequest{10000, "pobo", ""}.toJson()),
            R"({"stake":10000,"gameID":"pobo","rematchOf":""})");
  EXPECT_EQ(OneVOneMatchRequest{"m1"}.toJson(), R"({"matchID":"m1"})");
  EXPECT_EQ((OneVOneScoreRequest{"m1", 42}.toJson()), R"({"matchID":"m1","score":42})");
  // Texts are escaped as JSON.
  MatchJoinRequest quoted{"a\"b\\c", "", "RoyalRumble"};
  EXPECT_EQ(quoted.toJson(), R"({"matchID":"a\"b\\c","userID":"","matchType":"RoyalRumble"})");
}

TEST(BackendAnswers, EitherSuccessFlagCounts) {
  // Each flag counts only as a JSON boolean. In the last row the text "true" and the number 1 are
  // both ignored, which leaves the record failed.
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"successful":false,"isSuccessful":true})", true},
      {R"({"successful":true,"isSuccessful":false})", true},
      {R"({"successful":true,"isSuccessful":true})", true},
      {R"({"successful":false,"isSuccessful":false})", false},
      {R"({"message":"no flags"})", false},
      {R"({"successful":"true","isSuccessful":1})", false},
  };
  // The same bodies go through three answer types, since each of them has to apply the rule in the
  // same way.
  for (const auto& c : cases) {
    EXPECT_EQ(parseResponse<ResponseModel>(c.body).ok(), c.ok) << c.body;
    EXPECT_EQ(parseResponse<MatchEntryResponse>(c.body).ok(), c.ok) << c.body;
    EXPECT_EQ(parseResponse<GameStageResponse>(c.body).ok(), c.ok) << c.body;
  }
}

// Parses bodies that are not JSON objects as a T and expects a failed record with the fixed
// message and one log line for each. The type's name is passed only to label failures.
template <class T>
void expectFailedRecords(const char* type) {
  // Some entries are valid JSON of another kind, such as 42, null or a list. The list holds a
  // successful record, which must not be picked out of it; the others are cut off, badly encoded
  // or not JSON at all.
  const char* garbage[] = {"",         "not json",        "[]",   "[{\"isSuccessful\":true}]",
                           "42",       "\"text\"",        "null", "{\"isSuccessful\":true",
                           "\xff\xfe", "<html>502</html>"};
  for (const char* body : garbage) {
    // A new capture for every body, so that the count below covers this one parse.
    LogCapture log;
    T record = parseResponse<T>(std::string(body));
    EXPECT_FALSE(record.ok()) << type << " " << body;
    EXPECT_EQ(record.message, backend_messages::kUnreadable) << type << " " << body;
    // An assertion that stops the function, because the next line reads the first entry.
    ASSERT_EQ(log.lines().size(), 1u) << type << " " << body;
    EXPECT_NE(log.texts()[0].find("not a JSON object"), std::string::npos);
  }
}

TEST(BackendAnswers, BodiesThatAreNotObjectsGiveFailedRecords) {
  expectFailedRecords<ResponseModel>("ResponseModel");
  expectFailedRecords<RoyalRumbleSearchResponse>("RoyalRumbleSearchResponse");
  expectFailedRecords<MatchSearchResponse>("MatchSearchResponse");
  expectFailedRecords<MatchEntryResponse>("MatchEntryResponse");
  expectFailedRecords<GameStageResponse>("GameStageResponse");
  expectFailedRecords<PlayersInMatchResponse>("PlayersInMatchResponse");
  expectFailedRecords<LeaderBoardResponse>("LeaderBoardResponse");
  expectFailedRecords<ProfileResponse>("ProfileResponse");
  expectFailedRecords<OneVOneMatchResponse>("OneVOneMatchResponse");
}

TEST(BackendAnswers, AOneVOneMatchHasAnAbsentClientUntilPaired) {
  struct Case {
    const char* client;
    bool present;
    const char* name;
  } cases[] = {
      {"null", false, ""},
      {R"({"id":"u2","name":"Bo","photo":"p","ready":true,"score":12,"submitted":true})", true,
       "Bo"},
      {"7", false, ""},  // not a record: left absent
  };
  for (const auto& c : cases) {
    // Only the value of "client" changes between the cases. The host is written without "photo"
    // and "submitted" in all of them.
    std::string body =
        std::string(R"({"isSuccessful":true,"message":"Match","data":{)") +
        R"("matchID":"m1","gameID":"pobo","stake":1000,"fee":100,"state":"Paired",)" +
        R"("role":"Client","host":{"id":"u1","name":"Al","ready":false,"score":3},)" +
        R"("client":)" + c.client + R"(,"winnerID":"","prize":2000}})";
    auto a = parseResponse<OneVOneMatchResponse>(body);
    SCOPED_TRACE(c.client);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a.data.matchID, "m1");
    EXPECT_EQ(a.data.stake, 1000);
    EXPECT_EQ(a.data.fee, 100);
    EXPECT_EQ(a.data.role, "Client");
    EXPECT_EQ(a.data.host.id, "u1");
    EXPECT_EQ(a.data.host.score, 3);
    EXPECT_EQ(a.data.host.photo, "");  // missing key: the default
    EXPECT_EQ(a.data.prize, 2000);
    // Stops the test on a mismatch, so the optional is not dereferenced below when it is empty.
    ASSERT_EQ(a.data.client.has_value(), c.present);
    if (c.present) {
      EXPECT_EQ(a.data.client->name, c.name);
      EXPECT_TRUE(a.data.client->ready);
      EXPECT_TRUE(a.data.client->submitted);
      EXPECT_EQ(a.data.client->score, 12);
    }
  }
  // Written back, an absent client is null.
  OneVOneMatch waiting;
  waiting.matchID = "m2";
  EXPECT_NE(toJsonText(waiting).find(R"("client":null)"), std::string::npos);
  // "ready", "score" and "submitted" follow the three texts, in the same order as in the JSON
  // above.
  waiting.client = OneVOneHalf{"u3", "Cy", "", false, 0, false};
  EXPECT_NE(toJsonText(waiting).find(R"("client":{"id":"u3","name":"Cy")"), std::string::npos);
}

TEST(BackendAnswers, AreReadByKeyWithDefaults) {
  // The first entry is complete and of the right types, the second leaves out keys or gives them
  // wrong types. Unknown keys such as "extra" are skipped, and "hasNext" is left out on purpose to
  // show its default.
  auto page = parseResponse<RoyalRumbleSearchResponse>(R"({
    "message": "Tournaments", "isSuccessful": true, "extra": {"ignored": 1},
    "number": 0, "size": 50, "totalPages": 1, "getTotalElements": 2,
    "content": [
      {"id": "a1", "name": "Cup", "entryFee": 100000, "startTime": 1767225600000,
       "registered": true, "numberOfCompetitors": 3, "competitorLimit": 10,
       "hasStarted": false, "hasFinished": true, "matchEnded": false, "winners": ""},
      {"id": "b2", "entryFee": "100", "numberOfCompetitors": 3000000000, "matchEnded": "yes",
       "startTime": 1.5e3}
    ]})");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.message, "Tournaments");
  EXPECT_EQ(page.size, 50);
  EXPECT_EQ(page.getTotalElements, 2);
  EXPECT_FALSE(page.hasNext);
  ASSERT_EQ(page.content.size(), 2u);
  const auto& a = page.content[0];
  EXPECT_EQ(a.id, "a1");
  EXPECT_EQ(a.name, "Cup");
  EXPECT_EQ(a.entryFee, 100000);
  EXPECT_EQ(a.startTime, 1767225600000);
  EXPECT_TRUE(a.registered);
  EXPECT_EQ(a.numberOfCompetitors, 3);
  EXPECT_EQ(a.competitorLimit, 10);
  EXPECT_TRUE(a.hasFinished);
  // Missing keys and keys of another type leave the defaults; out-of-range numbers too.
  const auto& b = page.content[1];
  EXPECT_EQ(b.name, "");
  // The fee came as the text "100", which is not converted.
  EXPECT_EQ(b.entryFee, 0);
  // 3000000000 does not fit a 32-bit integer, so the default 0 stays instead of a wrapped number.
  EXPECT_EQ(b.numberOfCompetitors, 0);
  EXPECT_FALSE(b.matchEnded);
  // 1.5e3 is written as a floating-point number but has a whole value, and is read as the integer
  // 1500.
  EXPECT_EQ(b.startTime, 1500);

  // This body carries only "successful", where the one above had only "isSuccessful"; ok() accepts
  // both.
  auto players = parseResponse<PlayersInMatchResponse>(R"({
    "successful": true,
    "winners": [{"firstName": "Bob", "score": [55], "position": 1}],
    "players": [{"firstName": "Bob", "score": [55], "position": 1},
                {"firstName": "Ann", "lastName": "Lee", "photoUrl": "http://p/a.png",
                 "email": "", "score": [], "position": 2}]})");
  ASSERT_TRUE(players.ok());
  ASSERT_EQ(players.players.size(), 2u);
  EXPECT_EQ(players.winners[0].score, (std::vector<int32_t>{55}));
  EXPECT_EQ(players.players[1].lastName, "Lee");
  EXPECT_EQ(players.players[1].position, 2);
  // An empty list stays an empty list, and the record is kept with its other fields.
  EXPECT_TRUE(players.players[1].score.empty());

  // The key is spelled "jtwToken" in the body as in the member, and the two must match for the
  // token to be read.
  auto profile = parseResponse<ProfileResponse>(
      R"({"isSuccessful":true,"jtwToken":"t0k","walletBalance":125050,"wins":2,"firstName":"Ann"})");
  EXPECT_EQ(profile.walletBalance, 125050);
  EXPECT_EQ(profile.wins, 2);
  EXPECT_EQ(profile.jtwToken, "t0k");
  EXPECT_EQ(profile.losses, 0);

  // "userRank" is a single nested record beside the list, and it is read by key with the same
  // defaults as the entries of "ranks".
  auto board = parseResponse<LeaderBoardResponse>(
      R"({"ranks":[{"score":9,"position":1}],"hasRank":true,"userRank":{"firstName":"Ann","score":9}})");
  ASSERT_EQ(board.ranks.size(), 1u);
  EXPECT_EQ(board.userRank.firstName, "Ann");
  EXPECT_TRUE(board.hasRank);
}

TEST(BackendAnswers, TheStageIsCarriedAsTextInData) {
  // "data" is a JSON string whose content is JSON again, so the stage takes two parses:
  // parseResponse() undoes the escaping and yields plain text, then fromData() reads that text as
  // a list of objects.
  auto answer = parseResponse<GameStageResponse>(
      R"({"isSuccessful":true,"data":"[{\"item\":\"spikes\",\"coordinate\":84.70588,\"hasLife\":false},)"
      R"({\"item\":\"platform\",\"coordinate\":360,\"hasLife\":true},)"
      R"({\"item\":\"breakPlatform\",\"coordinate\":610.1695,\"hasLife\":false}]"})");
  ASSERT_TRUE(answer.ok());
  auto stage = StageObjectsModel::fromData(answer.data);
  ASSERT_EQ(stage.stageObjects.size(), 3u);
  EXPECT_EQ(stage.stageObjects[0].item, "spikes");
  // Compared exactly with a float literal: the coordinate has to end up as the float nearest to
  // 84.70588.
  EXPECT_EQ(stage.stageObjects[0].coordinate, 84.70588f);
  EXPECT_EQ(stage.stageObjects[1].item, "platform");
  EXPECT_EQ(stage.stageObjects[1].coordinate, 360.0f);
  EXPECT_TRUE(stage.stageObjects[1].hasLife);
  EXPECT_EQ(stage.stageObjects[2].item, "breakPlatform");

  EXPECT_TRUE(StageObjectsModel::fromData("[]").stageObjects.empty());
  // Texts that do not parse give an empty stage and one log line each. "{}" does parse but holds
  // no list of objects, so it gives an empty stage without a log line.
  for (const char* bad : {"", "not json", "[", "]}", "{}"}) {
    LogCapture log;
    EXPECT_TRUE(StageObjectsModel::fromData(bad).stageObjects.empty()) << bad;
    EXPECT_EQ(log.lines().size(), std::string(bad) == "{}" ? 0u : 1u) << bad;
  }
  // A start answer without "data" gives an empty stage too.
  EXPECT_TRUE(StageObjectsModel::fromData(parseResponse<GameStageResponse>("{}").data)
                  .stageObjects.empty());
}

TEST(BackendAnswers, TheOneAgainstOneMatchHasItsWinnerFlagBeforeHasStarted) {
  // The two searches have similar match records, but only this one has "winner". The text is
  // compared across its neighbours to fix its place between "competitorLimit" and "hasStarted".
  MatchSearchResponse::FormattedMatch m;
  m.id = "x";
  std::string text = toJsonText(m);
  EXPECT_NE(text.find(R"("competitorLimit":0,"winner":false,"hasStarted":false)"),
            std::string::npos)
      << text;
  // The closing quote and the colon are part of the search, so a key named "winners" would not
  // match.
  EXPECT_EQ(toJsonText(RoyalRumbleSearchResponse::FormattedMatch{}).find("\"winner\":"),
            std::string::npos);
  EXPECT_TRUE(
      parseResponse<MatchSearchResponse>(R"({"content":[{"winner":true}]})").content[0].winner);
}

TEST(BackendAnswers, FailedExchangesAndLogsOfBodies) {
  // No status and no body, only the transport's error text. It is appended to a fixed opening, so
  // the message tells why there was no answer.
  FinishedRequest timedOut;
  timedOut.response.error = "Timeout was reached";
  auto r = parseResponse<GameStageResponse>(timedOut);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.message, "No answer from the backend: Timeout was reached");
  // A refusal with an error status still carries a JSON object, and the backend's own message is
  // the one that is kept.
  FinishedRequest refused;
  refused.response.status = 402;
  refused.response.body =
      R"({"message":"Your balance is below the entry fee","isSuccessful":false})";
  EXPECT_EQ(parseResponse<ResponseModel>(refused).message, "Your balance is below the entry fee");

  // A body written to the log never shows the authorization token.
  std::string masked = bodyForLog(R"({"message":"Signed in","jtwToken":"s3cr3t-t0k3n","x":1})");
  // Searching for the first part of the token also catches a mask that hides only its end. The
  // other keys must survive, so the log stays useful.
  EXPECT_EQ(masked.find("s3cr3t"), std::string::npos);
  EXPECT_NE(masked.find("\"x\":1"), std::string::npos);
  // An empty token has nothing to hide, and a body that is not JSON comes back unchanged.
  EXPECT_EQ(bodyForLog(R"({"jtwToken":""})"), R"({"jtwToken":""})");
  EXPECT_EQ(bodyForLog("garbage"), "garbage");
}

}  // namespace
}  // namespace pobo
