// The award step in the real scene against the embedded cloud: what the award panel shows,
// what a claim credits, and what reaches the record and the ledger (online, offline, after a
// failed write), and the game's gems and cash after a game.
#include <gtest/gtest.h>

#include <regex>

#include "account/FBHolder.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "integration/account_game_support.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/SignInDialog.h"
#include "screens/UI.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;

// The award entries of a ledger (the daily collection entries left out), by key.
std::map<std::string, std::string> awardEntries(const Json& record) {
  static const std::regex key(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Txn ID:\d{4})");
  std::map<std::string, std::string> out;
  if (!record.contains("transactions")) return out;
  for (auto& [k, v] : record["transactions"].items())
    if (std::regex_match(k, key)) out[k] = v.value("info", "");
  return out;
}

std::vector<std::string> infos(const std::map<std::string, std::string>& entries) {
  std::vector<std::string> out;
  for (auto& [k, v] : entries) out.push_back(v);
  std::sort(out.begin(), out.end());
  return out;
}

std::string iconOf(GameObject* o) {
  if (auto* raw = o->getComponent<RawImage>()) return raw->texture;
  if (auto* img = o->getComponent<Image>()) return img->sprite;
  return "";
}

// A new player, signed in.
class SignedIn : public AccountGame {
 protected:
  void SetUp() override {
    AccountGame::SetUp();
    start();
    uid_ = signIn();
    ASSERT_FALSE(uid_.empty());
  }
  std::string uid_;
};

class Awards : public SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(FBHolder::myCash, 5);
    ASSERT_EQ(GameCode::gems, 50);
    // The new player's daily reward is not what these tests are about.
    if (GameCode::game->RewardPanel) GameCode::game->RewardPanel->setActive(false);
    ui().awardPanel->setActive(false);
  }
};

TEST_F(Awards, ThePanelShowsThePendingAwardAndTheClaimCreditsIt) {
  struct Case {
    const char* name;
    std::function<void(GameCode&)> produce;
    const char* amount;
    const char* icon;
    float cash;
    int gems, todaysGems;
    const char* toast;
  } cases[] = {
      {"earned gems", [](GameCode& g) { g.giveGem(50, true); }, "+ 50", "diamond", 5, 100, 50,
       "+50 Gems"},
      {"bought gems", [](GameCode& g) { g.buyGem(30); }, "+ 30", "diamond", 5, 130, 50, "+30 Gems"},
      {"cash", [](GameCode& g) { g.giveCash(100, " from Daily Reward"); }, "+ 100", "cash_glow",
       105, 130, 50, "+100 Cash Tokens"},
      {"two before a claim: the second",
       [](GameCode& g) {
         g.giveCash(10, " for registeration bonus");
         g.giveGem(20, false);
       },
       "+ 20", "diamond", 105, 150, 50, "+20 Gems"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.produce(game());
    EXPECT_TRUE(shown("awardPanel"));
    EXPECT_EQ(ui().awardAmount->text, c.amount);
    EXPECT_EQ(iconOf(ui().awardIcon), c.icon);
    EXPECT_EQ(ui().claimTextAward->text, "CLAIM");
    press("claimButton");
    EXPECT_FALSE(shown("awardPanel"));
    EXPECT_EQ(FBHolder::myCash, c.cash);
    EXPECT_EQ(GameCode::gems, c.gems);
    EXPECT_EQ(FBHolder::todaysGems, c.todaysGems);
    EXPECT_EQ(FBHolder::todaysCash, 0);  // only pickups count as collected today
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), c.toast);
    flush();
    Json r = record(uid_);
    EXPECT_EQ(r["cash"], c.cash);
    EXPECT_EQ(r["gems"], c.gems);
    EXPECT_EQ(r["todays_gems"], c.todaysGems);
  }
  // One ledger entry for the one cash award claimed.
  EXPECT_EQ(infos(awardEntries(record(uid_))),
            std::vector<std::string>{"100 cash tokens from Daily Reward. Bal: 105"});
  EXPECT_EQ(record(uid_)["transactions"]["2024-05-14 (Token)"]["info"],
            "0 Cash Tokens collected. Bal: 105");
  EXPECT_TRUE(FBHolder::unsynced.awards.empty());
}

TEST_F(Awards, ASecondPressCreditsNothingMore) {
  game().giveCash(40, " for winning competition");
  game().claim();
  game().claim();
  EXPECT_EQ(FBHolder::myCash, 45);
  flush();
  EXPECT_EQ(awardEntries(record(uid_)).size(), 1u);
}

TEST_F(Awards, CashAwardsClaimedOfflineEachGetTheirOwnLedgerEntry) {
  offline(true);
  game().giveCash(100, " from Daily Reward");
  game().claim();
  game().giveCash(300, " for registeration bonus");
  game().claim();
  world_->step(3);
  EXPECT_EQ(FBHolder::myCash, 405);
  EXPECT_EQ(record(uid_)["cash"], 5);  // nothing reached the cloud
  offline(false);
  game().startRoutine(game().updateDatabase());  // the next sync
  flush();
  Json r = record(uid_);
  EXPECT_EQ(r["cash"], 405);
  EXPECT_EQ(infos(awardEntries(r)),
            (std::vector<std::string>{"100 cash tokens from Daily Reward. Bal: 105",
                                      "300 cash tokens for registeration bonus. Bal: 405"}));
  EXPECT_TRUE(FBHolder::unsynced.awards.empty());
}

TEST_F(Awards, AFailedWalletWriteKeepsTheEntryForTheNextOne) {
  failUpdates(true);
  game().giveCash(25, " for winning competition");
  game().claim();
  flush();
  EXPECT_EQ(record(uid_)["cash"], 5);
  EXPECT_TRUE(awardEntries(record(uid_)).empty());
  EXPECT_EQ(FBHolder::unsynced.awards.size(), 1u);
  failUpdates(false);
  game().startRoutine(game().updateDatabase());
  flush();
  EXPECT_EQ(record(uid_)["cash"], 30);
  EXPECT_EQ(infos(awardEntries(record(uid_))),
            std::vector<std::string>{"25 cash tokens for winning competition. Bal: 30"});
  EXPECT_TRUE(FBHolder::unsynced.awards.empty());
}

// A signed-in player's game: the gems and cash it collected are in the record after it and
// the menu shows them after a relaunch.
TEST_F(Awards, AGamesGemsAndCashSurviveARelaunch) {
  GameCode::gems += 3;  // what the pickups of a game credit
  FBHolder::myCash += 6;
  FBHolder::todaysCash += 6;
  game().gameOver();
  flush();
  Json r = record(uid_);
  EXPECT_EQ(r["gems"], 53);
  EXPECT_EQ(r["cash"], 11);
  EXPECT_EQ(r["games"], 1);
  EXPECT_EQ(r["transactions"]["2024-05-14 (Token)"]["info"], "6 Cash Tokens collected. Bal: 11");
  restart();
  ASSERT_TRUE(signedInAgain());
  EXPECT_EQ(GameCode::gems, 53);
  EXPECT_EQ(FBHolder::myCash, 11);
  EXPECT_EQ(FBHolder::gamesPlayed, 1);
}

// A returning player's record as the operator left it, loaded by the next run.
class Settling : public SignedIn {
 protected:
  void loadWith(const Json& values) {
    for (auto& [k, v] : values.items()) operatorSet("users/" + uid_ + "/" + k, v);
    restart();
    ASSERT_TRUE(signedInAgain());
  }
};

// The operator's prize stays in "pendingCash" until a write credits it with its ledger line.
TEST_F(Settling, APrizeIsNeverLostBeforeItIsCredited) {
  loadWith({{"cash", 40}, {"pendingCash", 12.9}, {"today", 14}});
  EXPECT_TRUE(shown("awardPanel"));
  EXPECT_EQ(ui().awardAmount->text, "+ 12");
  EXPECT_EQ(record(uid_)["pendingCash"], 12.9);

  // Quit without claiming: offered again.
  restart();
  ASSERT_TRUE(signedInAgain());
  EXPECT_TRUE(shown("awardPanel"));
  EXPECT_EQ(record(uid_)["pendingCash"], 12.9);

  // Claimed, but the write fails: the record still holds the prize and the old balance.
  failUpdates(true);
  press("claimButton");
  flush();
  EXPECT_EQ(FBHolder::myCash, 52);
  Json r = record(uid_);
  EXPECT_EQ(r["pendingCash"], 12.9);
  EXPECT_EQ(r["cash"], 40);
  EXPECT_TRUE(awardEntries(r).empty());

  // The next run offers it again; this time the claim lands in one write.
  failUpdates(false);
  restart();
  ASSERT_TRUE(signedInAgain());
  press("claimButton");
  flush();
  r = record(uid_);
  EXPECT_EQ(r["pendingCash"], 0);
  EXPECT_EQ(r["cash"], 52);
  EXPECT_EQ(infos(awardEntries(r)),
            std::vector<std::string>{"12 cash tokens for winning competition. Bal: 52"});
  restart();
  ASSERT_TRUE(signedInAgain());
  EXPECT_FALSE(shown("awardPanel"));
  EXPECT_EQ(FBHolder::myCash, 52);
}

// A new day's reward moves the record's day on only in the write that pays it.
TEST_F(Settling, ADayIsNeverConsumedUnpaid) {
  loadWith({{"cash", 5}, {"today", 13}, {"rewardDayXY", 3}});
  EXPECT_TRUE(shown("RewardPanel"));
  EXPECT_EQ(FBHolder::rewardDay, 4);
  EXPECT_EQ(GameCode::dailyRewardAmount, 100);
  EXPECT_EQ(GameCode::dailyRewardType, 1);
  // A game's profile write while the reward waits leaves the day alone.
  game().gameOver();
  flush();
  Json r = record(uid_);
  EXPECT_EQ(r["today"], 14);
  EXPECT_EQ(r["unpaidDay"], 14);
  EXPECT_EQ(r["rewardDayXY"], 3);

  restart();  // not claimed: the same day is offered again
  ASSERT_TRUE(signedInAgain());
  EXPECT_TRUE(shown("RewardPanel"));
  EXPECT_EQ(FBHolder::rewardDay, 4);
  press("claimDaily");
  press("claimButton");
  flush();
  r = record(uid_);
  EXPECT_EQ(r["today"], 14);
  EXPECT_EQ(r["unpaidDay"], 0);
  EXPECT_EQ(r["rewardDayXY"], 4);
  EXPECT_EQ(r["cash"], 105);
  EXPECT_EQ(infos(awardEntries(r)),
            std::vector<std::string>{"100 cash tokens from Daily Reward. Bal: 105"});

  restart();  // paid: nothing more today
  ASSERT_TRUE(signedInAgain());
  EXPECT_FALSE(shown("RewardPanel"));
  EXPECT_EQ(FBHolder::rewardDay, 4);
  EXPECT_EQ(FBHolder::myCash, 105);
}

// A claim whose wallet write failed, then a logout and the same player signing in again in the
// same run: the reload brings the record as it was, without the claim. The claim stays credited
// once (also when its write did land and only the answer was lost), it is not offered again,
// and the next wallet write lands it with the day moved on.
TEST_F(Settling, AnUnwrittenClaimSurvivesTheSamePlayerSigningInAgain) {
  struct Case {
    const char* what;
    Json stored;
    bool daily;  // else the prize on the award panel
    Fault fault;
    float cash;                        // after the claim, in play and at last stored
    int rewardDayXY;                   // at last stored
    std::vector<std::string> entries;  // at last stored
  } cases[] = {
      {"the day's reward, refused",
       {{"cash", 5}, {"today", 13}, {"rewardDayXY", 3}},
       true,
       Fault::Refused,
       105,
       4,
       {"100 cash tokens from Daily Reward. Bal: 105"}},
      {"the day's reward, written but the answer lost",
       {{"cash", 5}, {"today", 13}, {"rewardDayXY", 3}},
       true,
       Fault::ResetMidBody,
       105,
       4,
       {"100 cash tokens from Daily Reward. Bal: 105"}},
      {"the operator's prize, refused",
       {{"cash", 40}, {"today", 14}, {"rewardDayXY", 3}, {"pendingCash", 12.9}},
       false,
       Fault::Refused,
       52,
       3,
       {"12 cash tokens for winning competition. Bal: 52"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    operatorSet("users/" + uid_ + "/transactions", Json::object());
    loadWith(c.stored);
    failUpdates(true, c.fault);
    if (c.daily) {
      ASSERT_TRUE(shown("RewardPanel"));
      press("claimDaily");
    }
    ASSERT_TRUE(shown("awardPanel"));
    press("claimButton");
    flush();
    EXPECT_EQ(FBHolder::myCash, c.cash);

    Operations::call("FBHolder.FBLogout", "");
    log_.clear();
    Operations::call("FBHolder.openProfile", "");
    SignInDialog* dialog = SignInDialog::current();
    ASSERT_TRUE(dialog && dialog->isOpen());
    dialog->nameField->text = "Ada Obi";
    dialog->emailField->text = "ada@example.com";
    dialog->passwordField->text = "pass-ada@example.com";
    press("signInOk");
    ASSERT_TRUE(stepUntil([&] { return log_.contains("Finalizing Log In..."); }));
    flush();
    ASSERT_EQ(FBHolder::userID, uid_);
    EXPECT_EQ(FBHolder::myCash, c.cash) << "the claim is credited once";
    EXPECT_EQ(FBHolder::rewardDay, c.rewardDayXY);
    EXPECT_FALSE(shown("RewardPanel") || shown("awardPanel")) << "offered again";

    failUpdates(false);
    game().startRoutine(game().updateDatabase());
    flush();
    Json r = record(uid_);
    EXPECT_EQ(r["cash"], c.cash);
    EXPECT_EQ(r["rewardDayXY"], c.rewardDayXY);
    EXPECT_EQ(r.value("unpaidDay", 0), 0);
    EXPECT_EQ(r.value("pendingCash", 0.0), 0);
    EXPECT_EQ(infos(awardEntries(r)), c.entries);
    restart();
    ASSERT_TRUE(signedInAgain());
    EXPECT_FALSE(shown("RewardPanel") || shown("awardPanel"));
    EXPECT_EQ(FBHolder::myCash, c.cash);
  }
}

// A day's bookkeeping (counters reset, free spin) happens at its first start only; its reward
// stays offered at every start until a claim pays it, and only that claim moves the day on.
TEST_F(Settling, ADaysBookkeepingHappensOnceAndItsRewardStaysOfferedUntilPaid) {
  const Json stored = {{"today", 12}, {"rewardDayXY", 3}, {"todays_gems", 9}};
  for (auto& [k, v] : stored.items()) operatorSet("users/" + uid_ + "/" + k, v);
  struct Step {
    const char* what;
    int day;           // of May 2024
    int spinsGranted;  // at this start
    bool offered;      // the daily panel comes up
    int rewardDay;     // the day offered or last paid
    int todaysGems;    // in the record after the start
    bool earn, claim;  // then: a game's earned gems, the daily claim
    int rewardDayXY;   // in the record afterwards
  };
  const Step steps[] = {
      {"a new day", 15, 1, true, 4, 0, true, false, 3},
      {"the same day again, unclaimed", 15, 0, true, 4, 7, false, true, 4},
      {"the same day after the claim", 15, 0, false, 4, 7, false, false, 4},
      {"the next day", 16, 1, true, 5, 0, false, true, 5},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    stop();
    clock_->setUtc(2024, 5, c.day, 10);
    const int32_t spinsBefore = SpinScript::spins;
    start();
    ASSERT_TRUE(signedInAgain());
    flush();
    EXPECT_EQ(SpinScript::spins - spinsBefore, c.spinsGranted);
    EXPECT_EQ(shown("RewardPanel"), c.offered);
    EXPECT_EQ(FBHolder::rewardDay, c.rewardDay);
    EXPECT_EQ(record(uid_)["todays_gems"], c.todaysGems);
    EXPECT_EQ(FBHolder::todaysGems, c.todaysGems);
    if (c.earn) {
      game().giveGem(7, true);
      press("claimButton");
    }
    if (c.claim) {
      press("claimDaily");
      press("claimButton");
    }
    flush();
    Json r = record(uid_);
    EXPECT_EQ(r["rewardDayXY"], c.rewardDayXY);
    EXPECT_EQ(r["today"], c.day);
  }
}

}  // namespace
}  // namespace pobo::test
