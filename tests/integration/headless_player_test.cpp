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
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/services/StoredNotifications.h"
#include "platform/time/Clock.h"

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
  ASSERT_TRUE(claimsSettled());
  earn(uid, 35);  // 40 with the new record's 5
  setPrize(uid, 1290);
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

  start();  // the next run sends what the headless run kept, then reads the cloud
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  flush();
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

// A reminder that came due while the game was closed shows at the next start, once; one not due
// yet stays for later.
TEST_F(HeadlessPlayer, AReminderDueWhileTheGameWasClosedShowsAtTheNextStartOnce) {
  ASSERT_TRUE(createFolders(data_));
  const int64_t now = SystemClockSource().utcMillis();  // the child runs on the real clock
  {
    StoredNotifications closed(std::make_shared<SqlitePrefsStore>(data_ + "/prefs.sqlite"));
    LocalNotification due, later;
    due.channelId = "chan12345";
    due.title = "Daily Reward Ready";
    due.text = " Claim it Now!";
    due.fireAtUtcMillis = now - 3600000;
    later = due;
    later.channelId = "game23456";
    later.title = "Only a Few Hours Left to Win!";
    later.fireAtUtcMillis = now + int64_t{24} * 3600000;
    closed.schedule(due);
    closed.schedule(later);
  }
  const std::string env =
      "XDG_DATA_HOME=" + dir_ + " XDG_CONFIG_HOME=" + dir_ + "/config SDL_AUDIODRIVER=dummy";
  for (int run = 0; run < 2; ++run) {
    ChildRun r = runPobo(env, "--headless --autoplay --seed 3 --seconds 5");
    ASSERT_EQ(r.code, 0) << r.out;
  }
  const std::string log = data_ + "/pobo.log";
  EXPECT_EQ(countLines(log, "Notification: Daily Reward Ready Claim it Now!"), 1);
  EXPECT_EQ(countLines(log, "Notification: Only a Few Hours"), 0);
  SqlitePrefsStore after(data_ + "/prefs.sqlite");
  EXPECT_NE(after.getString(StoredNotifications::kPrefsKey).find("game23456"), std::string::npos);
  EXPECT_EQ(after.getString(StoredNotifications::kPrefsKey).find("chan12345"), std::string::npos);
}

}  // namespace
}  // namespace pobo::test
