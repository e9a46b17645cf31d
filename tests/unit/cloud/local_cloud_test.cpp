/*
 * Sends requests to the local cloud and checks the answers: sign-in and token renewal, access
 * rules, conditional writes, push ids and what survives a reopen. Most tests call the request
 * handler directly through the fixture, and one goes through a real server on a local port. A
 * player's access token is exchanged for an id token and a refresh token, and the id token then
 * goes into the auth parameter of database requests. The operator's secret takes the same place
 * where a test must write or read past the players' rules. Each test sets up its own cloud, so
 * none depends on another's data.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "cloud/CloudServer.h"
#include "platform/log/Log.h"
#include "unit/cloud/cloud_support.h"

namespace {

using pobo::HttpResponse;
using pobo::cloud::Json;
using pobo::cloud::test::CloudFixture;
using pobo::cloud::test::Player;

std::string authCode(const HttpResponse& r) {
  // The error text is either a bare code or a code, " : " and details. Without the separator find
  // gives npos and substr keeps the whole text, so both forms compare equal to the code alone.
  std::string message = Json::parse(r.body)["error"]["message"];
  return message.substr(0, message.find(" : "));
}

std::string exchangeBody(const std::string& accessToken,
                         const std::string& provider = "facebook.com") {
  // postBody is a form-encoded string inside the JSON. The token goes in unescaped, so it must not
  // hold characters such as "&" that would split the form.
  return Json{{"requestUri", "http://localhost"},
              {"postBody", "access_token=" + accessToken + "&providerId=" + provider},
              {"returnSecureToken", true}}
      .dump();
}

TEST(LocalCloudSignIn, ExchangeAnswersTheIdentityFields) {
  CloudFixture f;
  Player a = f.signIn("Ada");
  // The player already holds an id token, so this is a further exchange of the same access token.
  // The check below that the two id tokens differ relies on that.
  HttpResponse r =
      f.send("POST", "/v1/accounts:signInWithIdp?key=test-api-key", exchangeBody(a.accessToken));
  ASSERT_EQ(r.status, 200);
  Json j = Json::parse(r.body);
  EXPECT_EQ(j["localId"], a.uid);
  EXPECT_EQ(a.uid.size(), 28u);
  EXPECT_EQ(j["displayName"], "Ada");
  EXPECT_EQ(j["email"], "Ada@example.com");
  EXPECT_EQ(j["expiresIn"], "3600");
  EXPECT_TRUE(j["photoUrl"].is_string());
  EXPECT_NE(j["idToken"], a.idToken);  // every sign-in issues a fresh token
  // The field may be absent or false. contains comes first because get<bool> would throw on the
  // null that a missing key yields.
  EXPECT_FALSE(j.contains("needConfirmation") && j["needConfirmation"].get<bool>());
}

TEST(LocalCloudSignIn, SameAddressSameAccount) {
  CloudFixture f;
  Player a = f.signIn("ada");
  // The address differs from the first sign-in's only in case and outer spaces. It must lead to
  // the same account, while the display name follows the newer login.
  HttpResponse login =
      f.send("POST", "/local/login",
             R"({"displayName":"Ada L","email":" ADA@example.com ","password":"pass-ada"})");
  std::string token = Json::parse(login.body)["access_token"];
  Json j = Json::parse(
      f.send("POST", "/v1/accounts:signInWithIdp?key=test-api-key", exchangeBody(token)).body);
  EXPECT_EQ(j["localId"], a.uid);
  EXPECT_EQ(j["displayName"], "Ada L");
  EXPECT_NE(f.signIn("bea").uid, a.uid);
}

TEST(LocalCloudSignIn, RefusalsCarryTheirCodes) {
  CloudFixture f;
  Player a = f.signIn("ada");
  struct Case {
    std::string target, body, code;
  };
  // Each case spoils one part of the request and keeps the rest valid, so the code can only come
  // from that part. An id token in the place of an access token counts as a forged one.
  const Case cases[] = {
      {"/v1/accounts:signInWithIdp?key=wrong", exchangeBody(a.accessToken),
       "API key not valid. Please pass a valid API key."},
      {"/v1/accounts:signInWithIdp?key=test-api-key", exchangeBody("forged"),
       "INVALID_IDP_RESPONSE"},
      {"/v1/accounts:signInWithIdp?key=test-api-key", exchangeBody(a.idToken),
       "INVALID_IDP_RESPONSE"},
      {"/v1/accounts:signInWithIdp?key=test-api-key", exchangeBody(a.accessToken, "google.com"),
       "INVALID_PROVIDER_ID"},
      {"/v1/token?key=test-api-key", "grant_type=refresh_token&refresh_token=forged",
       "INVALID_REFRESH_TOKEN"},
      {"/v1/token?key=test-api-key", "grant_type=password&refresh_token=" + a.refreshToken,
       "INVALID_GRANT_TYPE"},
  };
  for (const auto& c : cases) {
    HttpResponse r = f.send("POST", c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.target;
    EXPECT_EQ(authCode(r), c.code) << c.target;
  }
}

TEST(LocalCloudSignIn, ExpiredTokenIsRefusedAndRefreshGivesANewOne) {
  auto clock = std::make_shared<pobo::ManualClockSource>(1'700'000'000'000);
  // The second argument is the id token's lifetime in seconds. It comes back as expires_in "60"
  // below.
  CloudFixture f(clock, 60);
  Player a = f.signIn("ada");
  std::string own = "/db/users/" + a.uid + ".json?auth=";
  EXPECT_EQ(f.send("PUT", own + a.idToken, R"({"score":1})").status, 200);
  // 61 s against a lifetime of 60 s puts the token one second past its end.
  clock->advanceMillis(61'000);
  HttpResponse late = f.send("GET", own + a.idToken);
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(Json::parse(late.body), Json::parse(R"({"error":"Auth token is expired"})"));

  // Renewal runs on the same advanced clock: the refresh token outlives the id token and is handed
  // back unchanged.
  HttpResponse r = f.send("POST", "/v1/token?key=test-api-key",
                          "grant_type=refresh_token&refresh_token=" + a.refreshToken);
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = Json::parse(r.body);
  EXPECT_EQ(j["user_id"], a.uid);
  EXPECT_EQ(j["refresh_token"], a.refreshToken);
  EXPECT_EQ(j["expires_in"], "60");
  HttpResponse again = f.send("GET", own + j["id_token"].get<std::string>());
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(Json::parse(again.body), Json::parse(R"({"score":1})"));
}

TEST(LocalCloudRules, PlayersKeepToTheirOwnRecords) {
  CloudFixture f;
  Player a = f.signIn("ada"), b = f.signIn("bea");
  std::string op = CloudFixture::kOperator;
  // The operator sets the record up because it holds fields such as cash and leg that a player may
  // not write. The final check compares against exactly this body.
  ASSERT_EQ(f.send("PUT", "/db/users/" + b.uid + ".json?auth=" + op,
                   R"({"name":"bea","cash":50,"leg":"true","refID":"bea12"})")
                .status,
            200);
  struct Case {
    std::string method, path, body;
    int status;
  };
  const std::string bRec = "/db/users/" + b.uid;
  const std::string aRec = "/db/users/" + a.uid;
  // Protected fields are refused both when written directly and inside a whole record, and
  // pendingCash even with the value 0. The PATCH on /db/users carries bea's path in its key, so
  // the rules have to be applied to each path written and not just to the node in the URL.
  const Case cases[] = {
      {"GET", bRec, "", 401},
      {"GET", bRec + "/cash", "", 401},
      {"PUT", bRec + "/cash", "999", 401},
      {"PATCH", bRec, R"({"cash":999})", 401},
      {"DELETE", bRec, "", 401},
      {"PATCH", "/db/users", "{\"" + b.uid + "/cash\":999}", 401},
      {"PUT", "/db/info/version", "1", 401},
      {"PATCH", "/db/info", R"({"paydate":3})", 401},
      {"PUT", aRec + "/leg", R"("true")", 401},
      {"PUT", aRec, R"({"name":"ada","leg":"true"})", 401},
      {"PUT", aRec + "/pendingCash", "100", 401},
      {"PUT", aRec, R"({"name":"ada","cash":5})", 401},  // the balance is the backend's
      {"PUT", aRec + "/pendingCash", "0", 401},
      {"PUT", aRec, R"({"name":"ada","photoUrl":"p"})", 200},
      {"GET", aRec, "", 200},
  };
  for (const auto& c : cases) {
    HttpResponse r = f.send(c.method, c.path + ".json?auth=" + a.idToken, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    if (c.status == 401) {
      EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"error":"Permission denied"})"));
    }
  }
  // Nothing of bea's record changed.
  EXPECT_EQ(Json::parse(f.send("GET", bRec + ".json?auth=" + op).body),
            Json::parse(R"({"name":"bea","cash":50,"leg":"true","refID":"bea12"})"));
}

TEST(LocalCloudRules, NoTokenOrSecretInAnyLogLineOrInTheDataFile) {
  pobo::LogCapture capture;
  std::vector<std::string> secrets = {CloudFixture::kOperator};
  std::string folder;
  {
    // This scope ends before the captured lines are read, so whatever the server and the cloud log
    // while shutting down is searched as well.
    CloudFixture f;
    folder = f.dataFolder();
    // A real server is used here because its own request logging has to run too. The fixture's
    // send would go past it.
    pobo::cloud::CloudServer server([&](const pobo::HttpRequest& r) { return f.cloud().handle(r); },
                                    true);
    ASSERT_TRUE(server.start());
    httplib::Client http("127.0.0.1", server.port());
    auto login = http.Post(
        "/local/signup", R"({"displayName":"ada","email":"ada@example.com","password":"pass-ada"})",
        "application/json");
    ASSERT_TRUE(login);
    std::string access = Json::parse(login->body)["access_token"];
    auto signIn = http.Post("/v1/accounts:signInWithIdp?key=test-api-key", exchangeBody(access),
                            "application/json");
    ASSERT_TRUE(signIn);
    Json j = Json::parse(signIn->body);
    std::string id = j["idToken"], refresh = j["refreshToken"], uid = j["localId"];
    auto renewed =
        http.Post("/v1/token?key=test-api-key", "grant_type=refresh_token&refresh_token=" + refresh,
                  "application/x-www-form-urlencoded");
    ASSERT_TRUE(renewed);
    std::string id2 = Json::parse(renewed->body)["id_token"];
    secrets.insert(secrets.end(), {access, id, refresh, id2});
    EXPECT_TRUE(http.Put(("/db/users/" + uid + ".json?auth=" + id).c_str(), R"({"a":1})",
                         "application/json"));
    EXPECT_TRUE(http.Get(("/db/users/" + uid + ".json?auth=" + id2).c_str()));
    EXPECT_TRUE(http.Get(("/db/info.json?auth=" + std::string(CloudFixture::kOperator)).c_str()));
    // The altered token makes a refused request, whose log line matters as much as the others. The
    // real token is still a part of the altered one, so the search would find it.
    EXPECT_TRUE(http.Get(("/db/info.json?auth=" + id + "x").c_str()));
    server.stop();

    // Tokens are stored as digests only.
    for (const char* suffix : {"", "-wal"}) {
      // SQLite may still hold recent writes in the -wal file. Both files are read while the store
      // is open, since closing the last connection normally removes that file.
      std::ifstream in(f.dataFile() + suffix, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const auto& s : secrets) EXPECT_EQ(bytes.find(s), std::string::npos) << suffix;
    }
  }
  auto lines = capture.texts();
  EXPECT_GE(lines.size(), 8u);  // one line per request at least
  for (const auto& line : lines)
    for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
}

TEST(LocalCloudTransactions, ConcurrentConditionalWritesLoseNothing) {
  CloudFixture f;
  Player a = f.signIn("ada");
  const std::string node = "/db/users/" + a.uid + "/count.json?auth=" + a.idToken;
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::thread> threads;
  std::atomic<int> conflicts{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        HttpResponse cur = f.send("GET", node, "", {{"X-Firebase-ETag", "true"}});
        // The limit turns a write that keeps being refused into a failed total instead of an
        // endless loop.
        for (int tries = 0; tries < 1000; ++tries) {
          Json v = Json::parse(cur.body);
          int n = v.is_number() ? v.get<int>() : 0;
          HttpResponse put =
              f.send("PUT", node, std::to_string(n + 1), {{"if-match", cur.header("ETag")}});
          if (put.status == 200) break;
          // In a lambda ASSERT returns from the lambda only, so a failure ends this thread and the
          // join below still completes.
          ASSERT_EQ(put.status, 412);
          ++conflicts;
          cur = put;  // the 412 carries the current value and ETag
        }
      }
    });
  for (auto& t : threads) t.join();
  // 6 threads of 15 increments give 90. Two writers storing the same n + 1 would leave the total
  // lower.
  EXPECT_EQ(Json::parse(f.send("GET", node).body), kThreads * kEach);
}

TEST(LocalCloudAnswers, ProbeGeolocationAndPushIds) {
  auto clock = std::make_shared<pobo::ManualClockSource>(1'700'000'000'000);
  CloudFixture f(clock);
  HttpResponse probe = f.send("GET", "/generate_204");
  EXPECT_EQ(probe.status, 204);
  EXPECT_EQ(probe.body, "");
  Json geo = Json::parse(f.send("GET", "/json").body);
  EXPECT_EQ(geo["country"], "United Kingdom");
  EXPECT_EQ(geo["continent"], "Europe");
  for (const char* k : {"businessName", "businessWebsite", "city", "countryCode", "ipName",
                        "ipType", "isp", "lat", "lon", "org", "query", "region", "status"})
    EXPECT_TRUE(geo[k].is_string()) << k;

  // Push ids increase within one millisecond and share its time prefix.
  std::string op = CloudFixture::kOperator, last;
  // The clock stands still, so the ids differ only after the time prefix. Firebase push ids use 64
  // characters, so counting up 70 times in the last place has to carry into the place before it
  // and still keep the order.
  for (int i = 0; i < 70; ++i) {
    std::string id = Json::parse(f.send("POST", "/db/log.json?auth=" + op, "1").body)["name"];
    if (!last.empty()) {
      EXPECT_LT(last, id);
      EXPECT_EQ(last.substr(0, 8), id.substr(0, 8));
    }
    last = id;
  }
  // A single millisecond must already show in the first eight characters.
  clock->advanceMillis(1);
  std::string later = Json::parse(f.send("POST", "/db/log.json?auth=" + op, "1").body)["name"];
  EXPECT_LT(last.substr(0, 8), later.substr(0, 8));
  EXPECT_EQ(Json::parse(f.send("GET", "/db/log.json?auth=" + op + "&shallow=true").body).size(),
            71u);
}

TEST(LocalCloudStore, DefaultInfoOnlyOnCreation) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_info_" + std::to_string(::getpid()));
  // The name holds the process id, which keeps parallel runs apart. Leftovers of an earlier
  // process with the same id must go first, or the store would not count as newly created.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  pobo::cloud::LocalCloudOptions o;
  o.dataFile = (dir / "c.sqlite").string();
  o.operatorSecret = "op";
  pobo::HttpRequest get;
  get.url = "http://c/db/info.json?auth=op";
  {
    // The scope closes the first cloud, so the second one has to take its data from the file.
    pobo::cloud::LocalCloud c(o);
    Json info = Json::parse(c.handle(get).body);
    EXPECT_EQ(info, pobo::cloud::LocalCloud::defaultInfo());
    EXPECT_EQ(info.size(), 16u);
    pobo::HttpRequest put = get;
    put.method = "PATCH";
    put.body = R"({"version":10})";
    EXPECT_EQ(c.handle(put).status, 200);
  }
  pobo::cloud::LocalCloud reopened(o);
  // Writing the defaults again at open would replace the 10 that was patched in.
  EXPECT_EQ(Json::parse(reopened.handle(get).body)["version"], 10);
  std::filesystem::remove_all(dir);
}

}  // namespace
