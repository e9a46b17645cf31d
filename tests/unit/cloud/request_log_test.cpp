// The request log's lines: secrets masked wherever they sit, and rotation by size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cloud/RequestLog.h"

namespace {

using pobo::cloud::RequestLog;
namespace fs = std::filesystem;

// Covers the request log in two halves: the text of a line, built by the static maskedQuery and
// line, and the files that open and write produce. Masking replaces just the value of a secret
// parameter, whatever the case of its name, and keeps order, empty parts and other parameters as
// they were. A secret's name appearing inside another parameter's value is left alone. The
// rotation test relies on line to work out its size limit.
TEST(RequestLog, MasksTheValueOfEverySecretInTheQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"auth=s3cret", "auth=***"},
      {"print=pretty&auth=s3cret&shallow=true", "print=pretty&auth=***&shallow=true"},
      {"key=api-key-1", "key=***"},
      {"access_token=abc&providerId=facebook.com", "access_token=***&providerId=facebook.com"},
      {"id_token=a&refresh_token=b&Token=c", "id_token=***&refresh_token=***&Token=***"},
      {"orderBy=%22%24key%22&limitToFirst=5", "orderBy=%22%24key%22&limitToFirst=5"},
      {"auth", "auth"},
      {"", ""},
      {"a=1&&auth=x", "a=1&&auth=***"},
  };
  for (const auto& [query, masked] : cases)
    EXPECT_EQ(RequestLog::maskedQuery(query), masked) << query;
}

TEST(RequestLog, ALineIsOneJsonObjectWithSecretHeadersMasked) {
  pobo::HttpRequest r;
  r.method = "PUT";
  r.url = "http://cloud/db/users/u1.json?auth=tok-123";
  r.headers = {{"Authorization", "Bearer tok-123"},
               {"X-Api-Key", "k-9"},
               {"Cookie", "s=1"},
               {"User-Agent", "pobo/1.9"},
               {"X-Pobo-Peer", "10.0.0.7"}};
  // The duration goes in as seconds and is logged in milliseconds, so 0.0125 becomes 12.5. The
  // last argument is the time in epoch milliseconds, whose final 123 shows up as .123Z.
  const std::string line = RequestLog::line(r, 200, 0.0125, 17, 1767225600123);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The token sits in both the URL and the Authorization header, so this fails if either is left
  // unmasked.
  EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
  EXPECT_EQ(line.find("k-9"), std::string::npos) << line;
  auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["time"], "2026-01-01T00:00:00.123Z");
  EXPECT_EQ(j["peer"], "10.0.0.7");
  EXPECT_EQ(j["method"], "PUT");
  EXPECT_EQ(j["path"], "/db/users/u1.json");
  EXPECT_EQ(j["query"], "auth=***");
  EXPECT_EQ(j["status"], 200);
  EXPECT_DOUBLE_EQ(j["ms"].get<double>(), 12.5);
  EXPECT_EQ(j["bytes"], 17);
  EXPECT_EQ(j["headers"]["authorization"], "***");
  EXPECT_EQ(j["headers"]["x-api-key"], "***");
  EXPECT_EQ(j["headers"]["cookie"], "***");
  EXPECT_EQ(j["headers"]["user-agent"], "pobo/1.9");
  // The peer header feeds the peer field above and is not repeated among the headers.
  EXPECT_FALSE(j["headers"].contains("x-pobo-peer"));
}

TEST(RequestLog, RotatesBySizeKeepingTheNewestOldFiles) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  auto dir = fs::temp_directory_path() / ("pobo_request_log_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "requests.jsonl").string();
  pobo::HttpRequest r;
  r.method = "GET";
  r.url = "http://cloud/generate_204";
  // The extra one is the newline, which makes the limit below exactly three lines.
  const size_t lineBytes = RequestLog::line(r, 204, 0, 0, 0).size() + 1;
  {
    // The inner scope destroys the log before its files are read back.
    RequestLog log(file, 3 * lineBytes, 2);
    std::string error;
    ASSERT_TRUE(log.open(error)) << error;
    for (int i = 0; i < 10; ++i) log.write(r, 204, 0, 0);
  }
  // 10 lines, 3 a file: the current one holds 1, .1 and .2 hold 3 each, the oldest 3 are gone.
  auto lines = [](const fs::path& p) {
    std::ifstream in(p);
    int n = 0;
    for (std::string l; std::getline(in, l); ++n) EXPECT_TRUE(nlohmann::json::parse(l).is_object());
    return n;
  };
  EXPECT_EQ(lines(file), 1);
  EXPECT_EQ(lines(file + ".1"), 3);
  EXPECT_EQ(lines(file + ".2"), 3);
  EXPECT_FALSE(fs::exists(file + ".3"));
  // Just the owner may read or write the log.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

}  // namespace
