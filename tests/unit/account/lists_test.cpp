// The ledger and the owned characters loaded from the embedded cloud: order, the empty
// ledger, and a phone's characters kept when the cloud has none.
#include <gtest/gtest.h>

#include <mutex>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/scene/Scene.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;

// Checks the lists that Multiplayer reads back from the player's cloud record. SetUp signs a
// player in first, because the tests put their data under that uid_, and then adds the component.
// A load finishes some frames after it is asked for, so the tests step the world until a flag or a
// log line shows the answer. The flags are static, so the character test clears doneLoading before
// each load; a true left by an earlier one would pass at once.
class Lists : public AccountFlow {
 protected:
  void SetUp() override {
    AccountFlow::SetUp();
    if (HasFatalFailure()) return;
    uid_ = signInFirstTime();
    mp_ = &world_->scene().create("Multiplayer").addComponent<Multiplayer>();
    world_->step();
  }
  std::vector<std::string> history() {
    mp_->retreiveHistory();
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(stepUntil([] { return Multiplayer::transactionReady.load(); }));
    std::lock_guard lock(Multiplayer::listsMutex);
    return Multiplayer::transactions;
  }
  std::string uid_;
  Multiplayer* mp_ = nullptr;
};

TEST_F(Lists, HistoryListsTheWithdrawalBeforeTheDailyEntryOfTheSameDateAndNewestFirst) {
  put("users/" + uid_ + "/transactions",
      Json{{"21-12-2026 (Token)", {{"date", "21-12-2026"}, {"info", "Daily 50 Tokens"}}},
           {"22-12-2026 (Token)", {{"date", "22-12-2026"}, {"info", "Daily 100 Tokens"}}},
           {"22-12-2026 14:05:09", {{"date", "22-12-2026"}, {"info", "Withdrawal 2000"}}}});
  // The exact reverse of key order: the two keys of 22-12-2026 first differ after the space, where
  // '(' sorts before '1', so the withdrawal with a time has the higher key and comes out first.
  const std::vector<std::string> want = {"Date: 22-12-2026\nTxn: Withdrawal 2000",
                                         "Date: 22-12-2026\nTxn: Daily 100 Tokens",
                                         "Date: 21-12-2026\nTxn: Daily 50 Tokens"};
  EXPECT_EQ(history(), want);
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_TRUE(log_->contains("There are 3 previous Transactions"));
  EXPECT_TRUE(log_->contains("Transaction List ready to proceed"));
}

TEST_F(Lists, NoLedgerGivesTheSingleLineAndTheToast) {
  EXPECT_EQ(history(), std::vector<std::string>{"No Transaction History"});
  // history() returns once the ready flag is set, so the toast is given further frames to reach
  // the log.
  EXPECT_TRUE(stepUntil([&] { return log_->contains("No Transactions"); }));
}

TEST_F(Lists, OwnedCharactersComeFromTheCloudOrStayAsOnThePhone) {
  GameCode::characters = {"pobo", "lola"};
  put("users/" + uid_ + "/char", nullptr);  // a record without the node
  UI::doneLoading = false;
  mp_->retreiveCharacters();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No Unlocked Characters"); }));
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_EQ(GameCode::characters, (std::vector<std::string>{"pobo", "lola"}));

  // "lola" is on the phone but not in this node, so its absence below shows that the cloud's set
  // replaces the local one instead of being merged into it.
  put("users/" + uid_ + "/char",
      Json{{"pobo", {{"id", "pobo"}}}, {"rick", {{"id", "rick"}}}, {"nina", {{"id", "nina"}}}});
  UI::doneLoading = false;
  mp_->retreiveCharacters();
  ASSERT_TRUE(stepUntil([] { return UI::doneLoading.load(); }));
  EXPECT_TRUE(log_->contains("There are 3 Unlocked Characters"));
  EXPECT_EQ(GameCode::characters, (std::vector<std::string>{"nina", "pobo", "rick"}));
}

}  // namespace
}  // namespace pobo::test
