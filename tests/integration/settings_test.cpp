/*
 * Checks how settings are put together from a JSON file, environment variables and command-line
 * flags, and how they are described afterwards. The fixture points the configuration folder at a
 * scratch directory and gives the loader a map to look variables up in, so a test controls both. A
 * test fills the file or the map first, then calls load, then reads the settings, the leftover
 * arguments or the error text that load filled in.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/Settings.h"

namespace {

class SettingsSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("pobo_settings_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "pobo");
    env_["XDG_CONFIG_HOME"] = dir_.string();
    env_["XDG_DATA_HOME"] = "/data";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void writeFile(const std::string& text) {
    std::ofstream(dir_ / "pobo" / "settings.json") << text;
  }

  bool load(const std::vector<std::string>& args) {
    return pobo::Settings::load(
        args,
        [this](const std::string& n) -> std::optional<std::string> {
          auto it = env_.find(n);
          // A name missing from the map comes back as no value, which is different from a variable
          // set to an empty string.
          return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        s_, rest_, error_);
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
  pobo::Settings s_;
  std::vector<std::string> rest_;
  std::string error_;
};

TEST_F(SettingsSources, FileThenEnvironmentThenFlags) {
  writeFile(
      R"({"database-url":"http://file/db","api-key":"k-file","http-timeout":5,"country":"Ghana"})");
  env_["POBO_DATABASE_URL"] = "http://env/db";
  env_["POBO_HTTP_TIMEOUT"] = "2.5";
  // The database address is in all three sources and the flag wins. The HTTP timeout is 5 in the
  // file and 2.5 in the environment, so 2.5 s becomes 2500 ms. The key and the country are only in
  // the file and come through unchanged.
  ASSERT_TRUE(load({"--headless", "--database-url", "http://flag/db", "--probe-timeout", "1",
                    "--match-leave-timeout", "4", "--size", "540x960"}))
      << error_;
  EXPECT_EQ(s_.databaseUrl, "http://flag/db");
  EXPECT_EQ(s_.apiKey, "k-file");
  EXPECT_EQ(s_.country, "Ghana");
  EXPECT_EQ(s_.httpTimeoutMs, 2500);
  EXPECT_EQ(s_.probeTimeoutMs, 1000);
  EXPECT_EQ(s_.localCloudOptions().backend.matchLeaveTimeoutMs, 4000);
  EXPECT_EQ(s_.localCloudData, "/data/pobo/cloud.sqlite");
  // Flags that the settings don't know are handed on in their order, with their values.
  EXPECT_EQ(rest_, (std::vector<std::string>{"--headless", "--size", "540x960"}));
  EXPECT_FALSE(s_.embeddedCloud());
}

TEST_F(SettingsSources, DefaultsMeanTheEmbeddedCloud) {
  ASSERT_TRUE(load({})) << error_;
  EXPECT_TRUE(s_.embeddedCloud());
  EXPECT_EQ(s_.probeTimeoutMs, 3000);
  pobo::Settings local = s_.withLocalCloud("http://local");
  EXPECT_EQ(local.databaseUrl, "http://local/db");
  EXPECT_EQ(local.leaderboardDatabaseUrl, "http://local/db");
  EXPECT_EQ(local.authUrl, "http://local");
  EXPECT_EQ(local.probeUrl, "http://local/generate_204");
  EXPECT_EQ(local.geolocationUrl, "http://local/json");
  EXPECT_EQ(local.localCloudOptions().dataFile, "/data/pobo/cloud.sqlite");
  EXPECT_EQ(local.localCloudOptions().backend.matchLeaveTimeoutMs, 15000);
}

TEST_F(SettingsSources, RefusesWhatItCannotRead) {
  // In order: a misspelled key, a timeout that is no number, a number where text belongs, broken
  // JSON, a zero timeout and a flag without its value.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"databse-url":"x"})", {}},   {R"({"http-timeout":"soon"})", {}},
      {R"({"api-key":5})", {}},         {"not json", {}},
      {"{}", {"--probe-timeout", "0"}}, {"{}", {"--api-key"}},
  };
  for (const auto& [file, args] : cases) {
    writeFile(file);
    EXPECT_FALSE(load(args)) << file;
    EXPECT_FALSE(error_.empty());
  }
}

TEST_F(SettingsSources, DescribeMasksSecrets) {
  ASSERT_TRUE(load({"--api-key", "sekrit-api", "--payment-bearer-token", "sekrit-bearer",
                    "--social-client-token", "sekrit-client", "--database-url",
                    "https://db.example/?auth=sekrit-auth"}));
  std::string line = s_.describe();
  // The planted secrets share one prefix, so a single search finds a leak of whichever one.
  EXPECT_EQ(line.find("sekrit"), std::string::npos) << line;
  EXPECT_NE(line.find("api-key=<set>"), std::string::npos);
  EXPECT_NE(line.find("database-url=https://db.example/?<hidden>"), std::string::npos);
  EXPECT_NE(line.find("probe-timeout=3s"), std::string::npos);
}

TEST_F(SettingsSources, HelpListsFlagsAndVariables) {
  std::string help = pobo::settingsHelp();
  for (const char* name :
       {"database-url", "leaderboard-database-url", "auth-url", "token-url", "api-key",
        "social-app-id", "social-client-token", "backend-url", "probe-url", "geolocation-url",
        "store-host", "social-page-url", "photo-page-url", "developer-page-url",
        "privacy-policy-url", "support-email", "payment-bearer-token", "http-timeout",
        "probe-timeout"}) {
    std::string env = "POBO_";
    // For example, http-timeout gives POBO_HTTP_TIMEOUT. The space added in the searches below
    // makes the whole name match, not just the start of a longer one.
    for (const char* c = name; *c; ++c)
      env += *c == '-' ? '_' : static_cast<char>(std::toupper(*c));
    EXPECT_NE(help.find(std::string("--") + name + " "), std::string::npos) << name;
    EXPECT_NE(help.find(env + " "), std::string::npos) << env;
  }
}

}  // namespace
