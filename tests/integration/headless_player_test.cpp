// `pobo --headless --autoplay` is the player of this machine: it finds the stored login, the
// data folder's cloud and preferences, and its game reaches the player's record as a game in
// the window would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "account/FBHolder.h"
#include "integration/account_game_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;

struct ChildRun {
  int code = -1;
  std::string out;
};

ChildRun runPobo(const std::string& env, const std::string& args) {
  std::string cmd = env + " " POBO_EXE " " + args + " 2>&1";
  ChildRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

int countLines(const std::string& file, const std::string& text) {
  std::ifstream in(file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find(text) != std::string::npos;
  return n;
}

class HeadlessPlayer : public AccountGame {};

TEST_F(HeadlessPlayer, AHeadlessGameOfASignedInPlayerReachesTheirRecord) {
  start();
  std::string uid = signIn();
  ASSERT_FALSE(uid.empty());
  operatorSet("users/" + uid + "/cash", 40);
  operatorSet("users/" + uid + "/pendingCash", 12.9);
  stop();  // the game in the window is closed; its files stay

  const std::string env =
      "XDG_DATA_HOME=" + dir_ + " XDG_CONFIG_HOME=" + dir_ + "/config SDL_AUDIODRIVER=dummy";
  ChildRun r = runPobo(env, "--headless --autoplay --seed 2 --seconds 1200");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("seed=2 score="), std::string::npos) << r.out;
  const std::string log = data_ + "/pobo.log";
  EXPECT_GE(countLines(log, "Already Logged In"), 1);
  EXPECT_GE(countLines(log, "Updated Database"), 1);
  const int gems = countLines(log, "Touched Gem");
  const int cash = countLines(log, "Touched Cash");

  start();  // read the cloud as it is now
  Json rec = record(uid);
  EXPECT_EQ(rec["games"], 1);
  EXPECT_EQ(rec["gems"], 50 + gems);
  EXPECT_EQ(rec["cash"], 40 + cash);
  // The prize was offered but nobody claimed it: it is still waiting.
  EXPECT_EQ(rec["pendingCash"], 12.9);

  // An ephemeral run touches none of it.
  ChildRun e = runPobo(env, "--headless --autoplay --ephemeral --seed 2 --seconds 30");
  ASSERT_EQ(e.code, 0) << e.out;
  EXPECT_EQ(record(uid)["games"], 1);
}

}  // namespace
}  // namespace pobo::test
