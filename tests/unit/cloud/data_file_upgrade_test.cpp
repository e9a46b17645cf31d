// A data file written by an older pobo-cloud (tests/data/cloud_data_file_2026-12-24.sql, the
// dump of one made by the build of 24 December 2026: accounts without passwords, no match
// tables) opens in this one with everything it held: database nodes, the account behind its
// uid, the backend balance and its ledger.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cloud/LocalCloud.h"
#include "cloud/StoreRepair.h"
#include "cloud/backend/Tournaments.h"

namespace {

using pobo::cloud::Json;
namespace fs = std::filesystem;
const char* kOldUid = "7BcfaCZuA7XbFJcWfKpdLRTVKJ9a";

struct OldDataFile {
  fs::path dir = fs::temp_directory_path() / ("pobo_old_file_" + std::to_string(::getpid()));
  std::string file = (dir / "cloud.sqlite").string();
  OldDataFile() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const char* source = std::getenv("POBO_SOURCE_DIR");
    std::ifstream in(fs::path(source ? source : ".") / "tests/data/cloud_data_file_2026-12-24.sql");
    std::stringstream sql;
    sql << in.rdbuf();
    EXPECT_FALSE(sql.str().empty()) << "the old data file's dump is missing";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  ~OldDataFile() { fs::remove_all(dir); }
};

pobo::HttpResponse send(pobo::cloud::LocalCloud& cloud, const std::string& method,
                        const std::string& target, const std::string& body = "") {
  pobo::HttpRequest r;
  r.method = method;
  r.url = "http://cloud" + target;
  r.body = body;
  return cloud.handle(r);
}

TEST(DataFileUpgrade, AFileOfAnOlderServerOpensWithAllItHeld) {
  OldDataFile old;
  {
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = old.file;
    o.operatorSecret = "upgrade-operator";
    pobo::cloud::LocalCloud cloud(o);

    auto user = send(cloud, "GET", "/db/users/OLDPLAYER1.json?auth=upgrade-operator");
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(Json::parse(user.body), Json::parse(R"({"name":"old player","gems":120,"cash":35})"));
    auto score = send(cloud, "GET",
                      "/db/leaderboard/Top_Scores/OLDPLAYER1/score.json?auth=upgrade-operator");
    EXPECT_EQ(score.body, "77");
    EXPECT_EQ(
        send(cloud, "GET", std::string("/db/users/") + kOldUid + "/gems.json?auth=upgrade-operator")
            .body,
        "42");

    // The account from before passwords: whoever comes first with its address does not get
    // it; the operator's one-time password opens it once, with a new password, as the same uid.
    const std::string login = R"({"displayName":"Old Player","email":"old@example.org",)";
    EXPECT_EQ(send(cloud, "POST", "/local/login", login + R"("password":"a-new-password"})").status,
              401);
    auto once = cloud.identity().setOneTimePassword("old@example.org");
    ASSERT_TRUE(once);
    auto first = send(cloud, "POST", "/local/login",
                      login + R"("password":")" + *once + R"(","newPassword":"a-new-password"})");
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string token = Json::parse(first.body)["access_token"];
    auto signIn = send(cloud, "POST", "/v1/accounts:signInWithIdp",
                       Json{{"postBody", "access_token=" + token + "&providerId=facebook.com"},
                            {"requestUri", "http://localhost"},
                            {"returnSecureToken", true}}
                           .dump());
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    EXPECT_EQ(Json::parse(signIn.body)["localId"], kOldUid);
    EXPECT_EQ(
        send(cloud, "POST", "/local/login", login + R"("password":"another-password"})").status,
        401);

    pobo::cloud::backend::Profile who;
    cloud.backend().run([&](pobo::cloud::backend::Tournaments& t, int64_t) {
      if (auto p = t.profile(kOldUid)) who = *p;
    });
    EXPECT_EQ(who.balance, 1250) << "12.50 credited by the older server";
    EXPECT_EQ(who.firstName, "Old");
  }
  EXPECT_TRUE(pobo::cloud::checkStore(old.file).ok);
}

}  // namespace
