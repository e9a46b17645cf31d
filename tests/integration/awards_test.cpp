// The award step in the real scene against the embedded cloud: what the award panel shows,
// what a claim asks of the backend's book, and what the book and its mirror (the record) hold
// after it (online, offline, a refused request, a lost answer, a relaunch, a crash), and the
// game's gems and cash after a game.
#include <gtest/gtest.h>

#include <regex>

#include "account/EconomyClient.h"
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
    ASSERT_TRUE(claimsSettled());
    ASSERT_EQ(FBHolder::myCash, 5);
    ASSERT_EQ(GameCode::gems, 50);
    // The new player's daily reward is not what these tests are about.
    if (GameCode::game->RewardPanel) GameCode::game->RewardPanel->setActive(false);
    ui().awardPanel->setActive(false);
  }
};

TEST_F(Awards, EachClaimIsPaidByTheBookOnceAndTheRecordFollows) {
  struct Case {
    const char* name;
    std::function<void(GameCode&)> produce;
    const char* amount;
    const char* icon;
    float cash;
    int gems, todaysGems;
    const char* toast;
  } cases[] = {
      {"the rating bonus",
       [](GameCode& g) {
         g.giveGem(150, true);
         GameCode::awardClaim = {"rating"};
       },
       "+ 150", "diamond", 5, 200, 150, "+150 Gems"},
      {"the registration bonus",
       [](GameCode& g) {
         g.giveCash(300, " for registeration bonus");
         GameCode::awardClaim = {"registration"};
       },
       "+ 300", "cash_glow", 305, 200, 150, "+300 Cash Tokens"},
      {"two before a claim: the second",
       [](GameCode& g) {
         g.giveCash(10, " for registeration bonus");
         GameCode::awardClaim = {"registration"};
         g.giveGem(20, false);
       },
       "+ 20", "diamond", 305, 200, 150, "+20 Gems"},  // nothing to ask: shown only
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
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), c.toast);
    ASSERT_TRUE(claimsSettled());
    flush();
    EXPECT_EQ(FBHolder::myCash, c.cash);
    EXPECT_EQ(GameCode::gems, c.gems);
    EXPECT_EQ(FBHolder::todaysGems, c.todaysGems);
    EXPECT_EQ(FBHolder::todaysCash, 0);  // only pickups count as collected today
    Json r = record(uid_);
    EXPECT_EQ(r["cash"], c.cash);
    EXPECT_EQ(r["gems"], c.gems);
    EXPECT_EQ(r["todays_gems"], c.todaysGems);
  }
  EXPECT_EQ(infos(awardEntries(record(uid_))),
            std::vector<std::string>{"300 cash tokens for registeration bonus. Bal: 305"});
}

TEST_F(Awards, ASecondPressOrASecondBonusCreditsNothingMore) {
  game().giveCash(300, " for registeration bonus");
  GameCode::awardClaim = {"registration"};
  game().claim();
  game().claim();
  ASSERT_TRUE(claimsSettled());
  EXPECT_EQ(FBHolder::myCash, 305);
  // The bonus is the account's once: a second one is refused and the balance stays.
  game().giveCash(300, " for registeration bonus");
  GameCode::awardClaim = {"registration"};
  game().claim();
  ASSERT_TRUE(claimsSettled());
  EXPECT_EQ(FBHolder::myCash, 305);
  EXPECT_EQ(toasts().back(), "The registration bonus is not due");
  flush();
  EXPECT_EQ(awardEntries(record(uid_)).size(), 1u);
}

// Offline, refused before it reached the backend, or committed there with its answer lost:
// the claim waits on disk and is paid once.
TEST_F(Awards, AClaimThatGetsNoAnswerIsSentAgainAndPaidOnce) {
  struct Case {
    const char* what;
    Fault fault;
  } cases[] = {{"refused", Fault::Refused}, {"answer lost", Fault::ResetMidBody}};
  float cash = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    failClaims(true, c.fault);
    game().giveGem(20, true);
    GameCode::awardClaim = {"rating"};
    if (cash == 5) {
      game().giveCash(300, " for registeration bonus");
      GameCode::awardClaim = {"registration"};
    }
    game().claim();
    world_->step(30);
    ASSERT_EQ(EconomyClient::waiting().size(), 1u);
    failClaims(false);
    ASSERT_TRUE(claimsSettled(60));
    flush();
    cash = 305;
    EXPECT_EQ(FBHolder::myCash, 305);
    EXPECT_EQ(book(uid_)["cash"], 305.0);
  }
  EXPECT_EQ(infos(awardEntries(record(uid_))),
            std::vector<std::string>{"300 cash tokens for registeration bonus. Bal: 305"});
}

// A claim kept on disk when the game closed goes out at the next start.
TEST_F(Awards, AClaimKeptWhenTheGameClosedIsPaidAtTheNextStart) {
  offline(true);
  game().giveCash(300, " for registeration bonus");
  GameCode::awardClaim = {"registration"};
  game().claim();
  EXPECT_EQ(FBHolder::myCash, 305);  // shown at once, paid by the backend later
  EXPECT_EQ(book(uid_)["cash"], 5.0);
  stop();
  offline(false);
  start();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  EXPECT_EQ(book(uid_)["cash"], 305.0);
  EXPECT_EQ(FBHolder::myCash, 305);
}

// A signed-in player's game: the gems and cash it collected are in the book after it, the
// menu shows them after a relaunch, and a game the window closed on is not lost.
TEST_F(Awards, AGamesPickupsAreClaimedOnceEvenWhenTheGameNeverEnded) {
  EconomyClient::pickedUp(0, 1, 1);
  EconomyClient::pickedUp(1, 0, 2);
  EconomyClient::pickedUp(0, 1, 3);
  GameCode::gems += 2;
  FBHolder::myCash += 1;
  GameCode::score = 3;
  game().gameOver();
  ASSERT_TRUE(claimsSettled());
  flush();
  Json r = record(uid_);
  EXPECT_EQ(r["gems"], 52);
  EXPECT_EQ(r["cash"], 6);
  EXPECT_EQ(r["games"], 1);
  EXPECT_EQ(r["transactions"]["2024-05-14 (Token)"]["info"], "1 Cash Tokens collected. Bal: 6");
  // A game in play when the window closes: its pickups are on disk.
  EconomyClient::pickedUp(2, 0, 4);
  EconomyClient::pickedUp(2, 0, 8);
  stop();
  start();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  EXPECT_EQ(book(uid_)["cash"], 10.0);
  EXPECT_EQ(FBHolder::myCash, 10);
  EXPECT_EQ(GameCode::gems, 52);
  restart();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  EXPECT_EQ(book(uid_)["cash"], 10.0);  // not twice
}

// A returning player, as the book holds them, loaded by the next run.
class Settling : public SignedIn {};

// The operator's prize stays in the book until a claim credits it with its ledger line.
TEST_F(Settling, APrizeIsNeverLostBeforeItIsCredited) {
  setPrize(uid_, 1290);
  restart();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(stepUntil([&] { return shown("awardPanel"); }));
  EXPECT_EQ(ui().awardAmount->text, "+ 12");
  EXPECT_EQ(record(uid_)["pendingCash"], 12.9);

  // Quit without claiming: offered again.
  restart();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(stepUntil([&] { return shown("awardPanel"); }));

  // Claimed, but the claim gets no answer before the game closes: paid at the next start.
  failClaims(true);
  press("claimButton");
  world_->step(5);
  EXPECT_EQ(book(uid_)["pendingCash"], 12.9);
  EXPECT_EQ(EconomyClient::waiting().size(), 1u);
  stop();
  failClaims(false);
  start();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  flush();
  Json r = record(uid_);
  EXPECT_EQ(r["pendingCash"], 0);
  EXPECT_EQ(r["cash"], 17);
  EXPECT_EQ(infos(awardEntries(r)),
            std::vector<std::string>{"12 cash tokens for winning competition. Bal: 17"});
  restart();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  EXPECT_FALSE(shown("awardPanel"));
  EXPECT_EQ(FBHolder::myCash, 17);
}

// A day's reward stays offered until a claim pays it; the day is the backend's.
TEST_F(Settling, ADayIsNeverConsumedUnpaidAndADaySeenNeverOpensAgain) {
  // The new player's first day was offered at the sign-in: not claimed, offered again.
  restart();
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(stepUntil([&] { return shown("RewardPanel"); }));
  EXPECT_EQ(FBHolder::rewardDay, 1);
  press("claimDaily");
  press("claimButton");
  ASSERT_TRUE(claimsSettled());
  EXPECT_EQ(GameCode::gems, 100);
  restart();  // paid: nothing more today
  ASSERT_TRUE(signedInAgain());
  ASSERT_TRUE(claimsSettled());
  EXPECT_FALSE(shown("RewardPanel"));
  // The next day pays 50 cash tokens; a clock moved back to the day before gives nothing.
  const std::vector<std::pair<int, bool>> days = {{15, true}, {14, false}, {15, false}};
  for (auto [day, offered] : days) {
    SCOPED_TRACE(day);
    stop();
    clock_->setUtc(2024, 5, day, 10);
    start();
    ASSERT_TRUE(signedInAgain());
    ASSERT_TRUE(claimsSettled());
    world_->step(3);
    EXPECT_EQ(shown("RewardPanel"), offered);
    if (offered) {
      press("claimDaily");
      press("claimButton");
      ASSERT_TRUE(claimsSettled());
    }
  }
  Json b = book(uid_);
  EXPECT_EQ(b["rewardDay"], 2);
  EXPECT_EQ(b["cash"], 55.0);
  EXPECT_EQ(infos(awardEntries(record(uid_))),
            std::vector<std::string>{"50 cash tokens from Daily Reward. Bal: 55"});
}

}  // namespace
}  // namespace pobo::test
