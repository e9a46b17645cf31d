// A one-against-one match of the game against a second player on the built pobo-cloud server,
// over loopback, on the server's own clock with a short leave time-out: the game is played at
// its real pace, the other player goes silent once it has started, and the server gives the
// match to the one who stayed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/LocalStorageUtil.h"
#include "competitions/MatchDriver.h"
#include "game/GameCode.h"
#include "integration/account_game_support.h"
#include "integration/cloud_process.h"
#include "net/CurlTransport.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/cloud/backend_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;
using Phase = MatchDriver::Phase;

class MatchOverPoboCloud : public AccountGame {
 protected:
  void SetUp() override {
    AccountGame::SetUp();
    data_file_ = dir_ + "/served.sqlite";
    ASSERT_TRUE(server_.start(data_file_, "match-process-secret", {"--match-leave-timeout", "5"}))
        << "could not start " << POBO_CLOUD_EXE;
    const std::string base = "http://127.0.0.1:" + std::to_string(server_.port);
    settings_ = settings_.withLocalCloud(base);
    settings_.backendUrl = base;
    send_ = cloud::test::senderTo(base, std::make_shared<CurlTransport>());
    start();
    ada_ = signIn();
    ASSERT_FALSE(ada_.empty());
    ASSERT_TRUE(realTime([] { return !LocalStorageUtil::getAuthKey().empty(); }, 10));
    bob_ = cloud::test::backendPlayer(send_, "bob", "");
    for (const std::string& uid : {ada_, bob_.uid})
      ASSERT_EQ(runCommand({"--data", data_file_, "backend", "credit", uid, "1000"}).first, 0);
  }
  void TearDown() override {
    stop();
    server_.stop(SIGTERM);
    AccountGame::TearDown();
  }
  // Frames at the game's own pace (60 a second of the machine's time) until pred holds.
  bool realTime(const std::function<bool()>& pred, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      world_->step(1);
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    return false;
  }
  int64_t balance(const std::string& token) {
    cloud::test::BackendPlayer p{send_, "", "", token, ""};
    return p.balance();
  }

  ServerProcess server_;
  std::string data_file_;
  cloud::test::Sender send_;
  std::string ada_;
  cloud::test::BackendPlayer bob_;
};

TEST_F(MatchOverPoboCloud, APlayerWhoGoesSilentAfterTheStartLoses) {
  const int64_t adaBefore = balance(LocalStorageUtil::getAuthKey());
  ASSERT_EQ(adaBefore, 100000);
  press("multi");
  press("oneVOneButton");
  press("start");
  ASSERT_TRUE(realTime([] { return MatchDriver::instance()->phase() == Phase::Matched; }, 10));
  MatchDriver& driver = *MatchDriver::instance();
  cloud::test::Answer paired = bob_.pair(10000);
  ASSERT_TRUE(paired.ok()) << paired.body;
  const std::string id = driver.matchID();
  ASSERT_EQ(paired.body["data"].value("matchID", ""), id);
  HttpResponse half =
      send_("PATCH", "/db/matches/pobo/" + id + "/" + bob_.uid + ".json?auth=" + bob_.idToken,
            Json{{"name", "bob"}, {"ready", "False"}, {"score", 0}, {"life", 3}}.dump(), {});
  ASSERT_EQ(half.status, 200) << half.body;
  ASSERT_TRUE(realTime([] { return Multiplayer::ready; }, 10)) << "the host did not get ready";
  half = send_("PATCH", "/db/matches/pobo/" + id + "/" + bob_.uid + ".json?auth=" + bob_.idToken,
               Json{{"ready", "True"}}.dump(), {});
  ASSERT_EQ(half.status, 200);
  ASSERT_TRUE(bob_.onMatch("ready", id).ok());
  // Bob says nothing more: five seconds after his last word (Ada speaks every three) the match is
  // Ada's, decided on the server's clock while her game runs.
  ASSERT_TRUE(realTime([&] { return driver.phase() == Phase::Finished; }, 20));
  EXPECT_EQ(driver.winnerID(), ada_);
  EXPECT_TRUE(Multiplayer::winner);
  EXPECT_EQ(bob_.match(id).body["data"]["winnerID"], ada_);
  EXPECT_EQ(balance(LocalStorageUtil::getAuthKey()), adaBefore - 11000 + 20000);
  EXPECT_EQ(bob_.balance(), 100000 - 11000);
}

}  // namespace
}  // namespace pobo::test
