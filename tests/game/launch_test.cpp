// The built game, launched headless: each launch without --seed deals another game, and the
// seed it reports replays that game exactly.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pobo {
namespace {

#ifdef POBO_EXE
struct Launched {
  std::string summary;   // the last line on stdout
  std::string seedLine;  // the "Seed N ..." line of the run's log file
};

// One headless launch in a throw-away data folder, so the player's own files stay out of it.
Launched launch(const std::string& args) {
  char tmpl[] = "/tmp/pobo_launch_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl) ? tmpl : "/tmp/pobo_launch";
  const std::string cmd = "XDG_DATA_HOME='" + dir.string() + "' XDG_CONFIG_HOME='" + dir.string() +
                          "' \"" POBO_EXE "\" --headless --autoplay --seconds 20 " + args +
                          " 2>/dev/null";
  Launched out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) out.summary = buf.data();
    pclose(p);
  }
  while (!out.summary.empty() && (out.summary.back() == '\n' || out.summary.back() == '\r'))
    out.summary.pop_back();
  std::ifstream log(dir / "pobo" / "pobo.log");
  for (std::string line; std::getline(log, line);)
    if (line.find("Seed ") != std::string::npos) out.seedLine = line;
  std::filesystem::remove_all(dir);
  return out;
}

std::string field(const std::string& summary, const std::string& key) {
  const auto at = summary.find(key + "=");
  if (at == std::string::npos) return "";
  const auto from = at + key.size() + 1;
  return summary.substr(from, summary.find(' ', from) - from);
}

TEST(Launch, WithoutASeedEachLaunchDealsAnotherGameAndItsSeedReplaysIt) {
  const Launched first = launch("");
  const Launched second = launch("");
  std::printf("%s\n%s\n%s\n", first.summary.c_str(), second.summary.c_str(),
              first.seedLine.c_str());
  const std::string seed = field(first.summary, "seed");
  ASSERT_FALSE(seed.empty()) << "no summary line: " << first.summary;
  ASSERT_FALSE(field(first.summary, "stage").empty()) << first.summary;
  EXPECT_NE(seed, field(second.summary, "seed"));
  EXPECT_NE(field(first.summary, "stage"), field(second.summary, "stage"))
      << "two launches, the same stage";
  // The log names the seed, and that seed replays the game exactly.
  const std::string logged = "Seed " + seed + " (replay with --seed " + seed + ")";
  EXPECT_NE(first.seedLine.find(logged), std::string::npos) << "logged: " << first.seedLine;
  EXPECT_EQ(launch("--seed " + seed).summary, first.summary) << "the seed did not replay the game";
}
#endif

}  // namespace
}  // namespace pobo
