// The built game, launched headless: each launch without --seed deals another game, and the
// seed it reports replays that game exactly.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pobo {
namespace {

#ifdef POBO_EXE
// One headless launch; returns its summary line. A throw-away data folder keeps the player's
// own files out of it.
std::string launch(const std::string& args) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("pobo_launch_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  const std::string cmd = "XDG_DATA_HOME='" + dir.string() + "' XDG_CONFIG_HOME='" + dir.string() +
                          "' \"" POBO_EXE "\" --headless --autoplay --seconds 20 " + args +
                          " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
  }
  std::filesystem::remove_all(dir);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const auto line = out.rfind('\n');
  return line == std::string::npos ? out : out.substr(line + 1);
}

std::string field(const std::string& summary, const std::string& key) {
  const auto at = summary.find(key + "=");
  if (at == std::string::npos) return "";
  const auto from = at + key.size() + 1;
  return summary.substr(from, summary.find(' ', from) - from);
}

TEST(Launch, WithoutASeedEachLaunchDealsAnotherGameAndItsSeedReplaysIt) {
  const std::string first = launch("");
  const std::string second = launch("");
  std::printf("%s\n%s\n", first.c_str(), second.c_str());
  ASSERT_FALSE(field(first, "seed").empty()) << "no summary line: " << first;
  ASSERT_FALSE(field(first, "stage").empty()) << first;
  EXPECT_NE(field(first, "seed"), field(second, "seed"));
  EXPECT_NE(field(first, "stage"), field(second, "stage")) << "two launches, the same stage";
  EXPECT_EQ(launch("--seed " + field(first, "seed")), first) << "the seed did not replay the game";
}
#endif

}  // namespace
}  // namespace pobo
