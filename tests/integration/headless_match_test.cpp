// Two `pobo --headless --match` players, each in its own process with its own data folder and
// stored login, against one pobo-cloud over loopback: paired through the backend, both play the
// same stage to one result; the balances move by the stakes; a player who leaves loses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "competitions/LocalStorageUtil.h"
#include "integration/account_game_support.h"
#include "integration/cloud_process.h"
#include "platform/prefs/DataFolder.h"

namespace pobo::test {
namespace {

using Fields = std::map<std::string, std::string>;

// The key=value words of each summary line ("match=...") a run printed, in order.
std::vector<Fields> summaries(const std::string& out) {
  std::vector<Fields> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("match=", 0) != 0) continue;
    Fields f;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      const auto eq = w.find('=');
      f[w.substr(0, eq)] = eq == std::string::npos ? "" : w.substr(eq + 1);
    }
    lines.push_back(std::move(f));
  }
  return lines;
}

struct Player {
  std::string uid;
  std::string home;  // its XDG_DATA_HOME and XDG_CONFIG_HOME parent
  // What its runs logged, to tell why one failed.
  std::string log() const {
    std::ifstream in(home + "/pobo/pobo.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// A running `pobo` whose output is read to its end by finish().
struct PoboRun {
  FILE* pipe = nullptr;
  int code = -1;
  std::string out;

  void start(const std::string& env, const std::string& args) {
    pipe = ::popen((env + " " POBO_EXE " " + args + " 2>&1").c_str(), "r");
  }
  void finish() {
    if (!pipe) return;
    std::array<char, 4096> buf{};
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
      out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    pipe = nullptr;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~PoboRun() { finish(); }
};

constexpr int64_t kStart = 100000;  // 1,000 in hundredths
constexpr int64_t kStake = 10000;   // a bet of 100
constexpr int64_t kFee = 1000;

class HeadlessMatch : public AccountGame {
 protected:
  void TearDown() override {
    server_.stop(SIGTERM);
    AccountGame::TearDown();
  }

  void serve(int leaveTimeoutSeconds) {
    data_file_ = dir_ + "/served.sqlite";
    ASSERT_TRUE(server_.start(data_file_, "headless-match-secret",
                              {"--match-leave-timeout", std::to_string(leaveTimeoutSeconds)}))
        << "could not start " << POBO_CLOUD_EXE;
    const std::string base = "http://127.0.0.1:" + std::to_string(server_.port);
    settings_ = settings_.withLocalCloud(base);
    settings_.backendUrl = base;
  }

  // A player signs in at the game in its own data folder, is known to the backend and gets
  // 1,000 on its backend balance (unless `credit` is false).
  Player signUp(const std::string& folder, const std::string& name, const std::string& email,
                bool credit = true) {
    Player p{"", dir_ + "/" + folder};
    data_ = p.home + "/pobo";
    setDataFolder(data_);
    EXPECT_TRUE(createFolders(data_));
    start();
    p.uid = signIn(name, email);
    EXPECT_TRUE(stepUntil([] { return !LocalStorageUtil::getAuthKey().empty(); }, 10));
    stop();
    if (credit) {
      EXPECT_EQ(runCommand({"--data", data_file_, "backend", "credit", p.uid, "1000"}).first, 0);
    }
    return p;
  }

  // The command line and environment of a headless player of this cloud.
  std::pair<std::string, std::string> commandFor(const Player& p, const std::string& extra) {
    const std::string env =
        "XDG_DATA_HOME=" + p.home + " XDG_CONFIG_HOME=" + p.home + "/config SDL_AUDIODRIVER=dummy";
    const std::string args = "--headless --autoplay --database-url " + settings_.databaseUrl +
                             " --leaderboard-database-url " + settings_.leaderboardDatabaseUrl +
                             " --auth-url " + settings_.authUrl + " --token-url " +
                             settings_.tokenUrl + " --probe-url " + settings_.probeUrl +
                             " --geolocation-url " + settings_.geolocationUrl + " --backend-url " +
                             settings_.backendUrl + " " + extra;
    return {env, args};
  }

  // The operator's view of a backend balance, in hundredths.
  int64_t balance(const std::string& uid) {
    auto [code, out] = runCommand({"--data", data_file_, "backend", "balance", uid});
    EXPECT_EQ(code, 0) << out;
    const auto at = out.find("balance ");
    if (at == std::string::npos) return -1;
    const std::string amount = out.substr(at + 8);
    const auto dot = amount.find('.');
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1, 2));
  }

  // The cloud, Ada and Bob signed up with their balances, then both players' runs started
  // at once.
  void startBoth(int leaveTimeoutSeconds, const std::string& adaArgs, const std::string& bobArgs) {
    serve(leaveTimeoutSeconds);
    ada_ = signUp("ada", "Ada Obi", "ada@example.com");
    bob_ = signUp("bob", "Bob Eze", "bob@example.com");
    ASSERT_FALSE(ada_.uid.empty());
    ASSERT_FALSE(bob_.uid.empty());
    ASSERT_EQ(balance(ada_.uid), kStart);
    auto [envA, argsA] = commandFor(ada_, adaArgs);
    auto [envB, argsB] = commandFor(bob_, bobArgs);
    a_.start(envA, argsA);
    b_.start(envB, argsB);
  }

  // A run's summary lines once it has ended; none when it failed (with its output and log).
  static std::vector<Fields> outcome(PoboRun& run, const Player& p) {
    run.finish();
    EXPECT_EQ(run.code, 0) << run.out << p.log();
    return run.code == 0 ? summaries(run.out) : std::vector<Fields>{};
  }

  ServerProcess server_;
  std::string data_file_;
  Player ada_, bob_;
  PoboRun a_, b_;
};

TEST_F(HeadlessMatch, TwoPlayersPlayTheSameStageToOneResultThenARematch) {
  ASSERT_NO_FATAL_FAILURE(startBoth(15, "--seed 5 --seconds 12 --match 100 --rematch",
                                    "--seed 9 --seconds 12 --match 100 --rematch"));
  const Player &ada = ada_, &bob = bob_;
  const std::vector<Fields> as = outcome(a_, ada), bs = outcome(b_, bob);
  ASSERT_EQ(as.size(), 2u) << a_.out;
  ASSERT_EQ(bs.size(), 2u) << b_.out;

  std::map<std::string, int64_t> expected{{ada.uid, kStart}, {bob.uid, kStart}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("match " + std::to_string(i + 1));
    const Fields& x = as[i];
    const Fields& y = bs[i];
    EXPECT_FALSE(x.at("match").empty());
    EXPECT_EQ(x.at("match"), y.at("match"));
    EXPECT_EQ(x.at("player"), ada.uid);
    EXPECT_EQ(y.at("player"), bob.uid);
    EXPECT_NE(x.at("role"), y.at("role"));
    EXPECT_TRUE(x.at("role") == "host" || x.at("role") == "client") << x.at("role");
    // One stage, handed from the host to the client.
    EXPECT_EQ(x.at("stage"), y.at("stage"));
    EXPECT_EQ(x.at("objects"), y.at("objects"));
    EXPECT_GT(std::stoi(x.at("objects")), 0);
    // Each saw the other's final score, and both the backend's one result.
    EXPECT_EQ(x.at("score"), y.at("opponent"));
    EXPECT_EQ(y.at("score"), x.at("opponent"));
    // Lives lost on one side reached the other while the match ran: at least the survivor saw
    // the first one out lose its lives (a survivor ahead may stop before losing any).
    EXPECT_TRUE(std::stoi(x.at("opplives")) < 3 || std::stoi(y.at("opplives")) < 3)
        << x.at("opplives") << " " << y.at("opplives");
    EXPECT_EQ(x.at("winner"), y.at("winner"));
    const int sa = std::stoi(x.at("score")), sb = std::stoi(y.at("score"));
    const std::string want = sa > sb ? ada.uid : sb > sa ? bob.uid : "draw";
    EXPECT_EQ(x.at("winner"), want) << "scores " << sa << " and " << sb;
    for (const std::string& uid : {ada.uid, bob.uid})
      expected[uid] += want == "draw" ? -kFee : want == uid ? kStake - kFee : -kStake - kFee;
  }
  EXPECT_NE(as[0].at("match"), as[1].at("match")) << "the rematch is a match of its own";
  EXPECT_EQ(balance(ada.uid), expected[ada.uid]);
  EXPECT_EQ(balance(bob.uid), expected[bob.uid]);
}

TEST_F(HeadlessMatch, APlayerWhoLeavesMidGameLosesAfterTheLeaveTimeOut) {
  ASSERT_NO_FATAL_FAILURE(startBoth(5, "--seed 5 --seconds 60 --match 100",
                                    "--seed 9 --seconds 60 --match 100 --leave-after 3"));
  const Player &ada = ada_, &bob = bob_;
  const std::vector<Fields> bs = outcome(b_, bob);
  ASSERT_EQ(bs.size(), 1u) << b_.out;
  EXPECT_EQ(bs[0].count("left"), 1u) << b_.out;
  EXPECT_EQ(bs[0].at("winner"), "none");
  // Bob's process has gone; Ada plays on until the backend has heard nothing from him for the
  // time-out.
  const std::vector<Fields> as = outcome(a_, ada);
  ASSERT_EQ(as.size(), 1u) << a_.out;
  EXPECT_EQ(as[0].at("match"), bs[0].at("match"));
  EXPECT_EQ(as[0].at("stage"), bs[0].at("stage"));
  EXPECT_EQ(as[0].at("winner"), ada.uid);
  EXPECT_EQ(balance(ada.uid), kStart + kStake - kFee);
  EXPECT_EQ(balance(bob.uid), kStart - kStake - kFee);
}

// A match that cannot be played ends the run with its reason and takes nothing.
TEST_F(HeadlessMatch, AMatchThatCannotBePlayedEndsWithItsReason) {
  serve(15);
  const Player cy = signUp("cy", "Cy Ade", "cy@example.com", false);
  ASSERT_FALSE(cy.uid.empty());
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--match 150", "the bet table has no stake 150"},
      {"--match 100", "the pairing was refused"},  // nothing on the backend balance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    PoboRun run;
    auto [env, args] = commandFor(cy, std::string("--seed 1 ") + c.args);
    run.start(env, args);
    run.finish();
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out << cy.log();
    EXPECT_TRUE(summaries(run.out).empty()) << run.out;
  }
  EXPECT_EQ(balance(cy.uid), 0);
}

}  // namespace
}  // namespace pobo::test
