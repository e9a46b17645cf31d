// The daily reward's day table and panel, the rating bonus and the links, on the real scene
// with recording services (no cloud: the balances change in memory only).
#include <gtest/gtest.h>

#include "account/EconomyClient.h"

#include "account/FBHolder.h"
#include "game/GameCode.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/services/AppLinks.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

using testing::ScreensWorld;

// Every test builds its own world, but AppLinks is set class-wide, so the constructor installs
// links_ and the destructor empties them again; a test may replace them in between without
// affecting the next. The destructor's body runs while w_ still exists.
class Rewards : public ::testing::Test {
 protected:
  Rewards() {
    // Several tests compare English text such as CLAIM and BONUS, so the language is stored before
    // the world takes this step.
    Prefs::setString("language", "english");
    w_.step();
    AppLinks::set(links_);
  }
  ~Rewards() override { AppLinks::set({}); }
  GameCode& game() { return w_.game(); }
  UI& ui() { return w_.ui(); }
  // Asks for activeInHierarchy, so a panel that is itself active under an inactive parent counts
  // as hidden. A name that finds nothing also gives false, so a false result alone does not show
  // that the object exists.
  bool shown(const char* name) {
    GameObject* o = w_.scene().find(name);
    return o && o->activeInHierarchy();
  }
  // Goes through tick1 to tick8 in rising order, so the result compares directly with the lists in
  // the day table.
  std::vector<int> ticksShown() {
    std::vector<int> out;
    for (int k = 1; k <= 8; ++k)
      if (shown(("tick" + std::to_string(k)).c_str())) out.push_back(k);
    return out;
  }
  std::vector<std::string>& opened() { return w_.services->browser->opened; }

  // The rating test expects a store address joined from the first two values; the four links
  // tested by operation are opened exactly as written here.
  AppLinks links_{"play.google.com",
                  "com.pobo.game",
                  "https://social.example/pobo",
                  "https://photos.example/pobo",
                  "https://play.google.com/store/apps/dev?id=42",
                  "https://pobo.example/privacy",
                  "help@pobo.example"};
  ScreensWorld w_;
};

// Amounts double every two days (50, 100, 200, 400) while the type alternates: 2, gems, on odd
// days and 1, cash, on even ones. Day 0 is treated as day 1. From day 9 the reward stays at 100
// gems, and the first slot turns into the bonus, so tick1 goes off and tick8 comes on.
TEST_F(Rewards, TheDayTableGivesEachDaysRewardAndMarksThePaidDays) {
  struct Case {
    int day, amount, type;
    std::vector<int> ticks;
    const char* day1Text;
    const char* day1Amount;
  } cases[] = {
      {0, 50, 2, {}, "1", "+50"},
      {1, 50, 2, {}, "1", "+50"},
      {2, 50, 1, {1}, "1", "+50"},
      {3, 100, 2, {1, 2}, "1", "+50"},
      {4, 100, 1, {1, 2, 3}, "1", "+50"},
      {5, 200, 2, {1, 2, 3, 4}, "1", "+50"},
      {6, 200, 1, {1, 2, 3, 4, 5}, "1", "+50"},
      {7, 400, 2, {1, 2, 3, 4, 5, 6}, "1", "+50"},
      {8, 400, 1, {1, 2, 3, 4, 5, 6, 7}, "1", "+50"},
      {9, 100, 2, {2, 3, 4, 5, 6, 7, 8}, "BONUS", "+100"},
      {10, 100, 2, {2, 3, 4, 5, 6, 7, 8}, "BONUS", "+100"},
      {11, 100, 2, {2, 3, 4, 5, 6, 7, 8}, "BONUS", "+100"},
      {3, 100, 2, {1, 2}, "1", "+50"},  // after a bonus day the slot is day 1 again
  };
  // All rows share one world, so each call must also undo what the row before left: going from day
  // 11 to the last row, ticks 3 to 8 have to go off and tick1 has to come back.
  for (auto& c : cases) {
    SCOPED_TRACE(c.day);
    FBHolder::rewardDay = c.day;
    game().giveDailyReward();
    EXPECT_TRUE(shown("RewardPanel"));
    EXPECT_EQ(GameCode::dailyRewardAmount, c.amount);
    EXPECT_EQ(GameCode::dailyRewardType, c.type);
    EXPECT_EQ(ticksShown(), c.ticks);
    EXPECT_EQ(game().day1Text->text, c.day1Text);
    EXPECT_EQ(game().day1Amount->text, c.day1Amount);
    EXPECT_EQ(ui().claimTextDaily->text, "CLAIM");
  }
}

// The balances add up over the rows: day 2 pays 50 cash, and day 9 then adds 100 gems, so the
// second row still expects 50 cash.
TEST_F(Rewards, TheDailyClaimGoesThroughTheAwardPanel) {
  struct Case {
    int day;
    const char* amount;
    float cash;
    int gems, todaysGems;
    const char* toast;
  } cases[] = {
      {2, "+ 50", 50, 0, 0, "+50 Cash Tokens"},
      {9, "+ 100", 50, 100, 100, "+100 Gems"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.day);
    FBHolder::rewardDay = c.day;
    game().giveDailyReward();
    // Claiming takes two clicks. This one swaps the reward panel for the award panel and records
    // the claim's kind; the balances are checked after claimButton on the second panel.
    w_.click("claimDaily");
    EXPECT_FALSE(shown("RewardPanel"));
    EXPECT_TRUE(shown("awardPanel"));
    EXPECT_EQ(ui().awardAmount->text, c.amount);
    EXPECT_EQ(GameCode::awardClaim.kind, "daily");
    w_.click("claimButton");
    EXPECT_EQ(FBHolder::myCash, c.cash);
    EXPECT_EQ(GameCode::gems, c.gems);
    EXPECT_EQ(FBHolder::todaysGems, c.todaysGems);
    // (then "No Internet Connection": the profile write finds no cloud here)
    auto t = w_.toasts();
    EXPECT_NE(std::find(t.begin(), t.end(), c.toast), t.end());
  }
  // Each claim waits on disk for the backend (none is set up here), with what it shows.
  auto waiting = EconomyClient::waiting();
  // An assertion that stops the test, because the lines below index both entries. They wait in the
  // order they were claimed.
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].kind, "daily");
  EXPECT_EQ(waiting[0].body["expect"], nlohmann::json({{"cash", 50}}));
  EXPECT_EQ(waiting[1].body["expect"], nlohmann::json({{"gems", 100}}));
}

TEST_F(Rewards, TheRatingBonusIsPaidOnceWhenTheGameLosesFocusForTheStore) {
  ui().ratePanel->setActive(true);
  w_.click("rateButton");
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0], "https://play.google.com/store/apps/details?id=com.pobo.game");
  // The click only arms the bonus; losing focus settles it. Here 1 means a payment is due, 2 a
  // visit after the bonus was already paid, and 0 that nothing is pending.
  EXPECT_EQ(GameCode::bonus, 1);
  w_.world->engine().setFocus(false);  // the browser comes to the front
  EXPECT_FALSE(shown("ratePanel"));
  EXPECT_TRUE(GameCode::hasRated);
  EXPECT_EQ(Prefs::getInt("rated"), 1);
  // Going back to 0 as soon as the award is offered is what keeps later focus changes from
  // offering it again.
  EXPECT_EQ(GameCode::bonus, 0);
  EXPECT_TRUE(shown("awardPanel"));
  EXPECT_EQ(ui().awardAmount->text, "+ 150");
  w_.click("claimButton");
  EXPECT_EQ(GameCode::gems, 150);
  EXPECT_EQ(FBHolder::todaysGems, 150);  // earned gems
  w_.world->engine().setFocus(true);     // back in the game: nothing more
  EXPECT_EQ(GameCode::gems, 150);
  EXPECT_FALSE(shown("awardPanel"));

  // A second visit to the store pays nothing and says so.
  ui().ratePanel->setActive(true);
  w_.click("rateButton");
  // hasRated is true by now, so the same click arms 2 instead of 1, and losing focus brings a
  // toast in place of the award panel.
  EXPECT_EQ(GameCode::bonus, 2);
  w_.world->engine().setFocus(false);
  EXPECT_FALSE(shown("ratePanel"));
  EXPECT_FALSE(shown("awardPanel"));
  EXPECT_EQ(w_.toasts().back(), "Rate Reward already collected");
  EXPECT_EQ(GameCode::gems, 150);
  EXPECT_EQ(GameCode::bonus, 0);
}

// The rating question comes every 20th game, counted the same signed in or not (the profile's
// total plus the games not yet written to it), never at the first.
TEST_F(Rewards, TheRatingPanelComesAtEveryTwentiethGameAndNotAtTheFirst) {
  struct Case {
    const char* who;
    const char* userName;
    int32_t profileGames;  // the profile's total when the games start
  } cases[] = {{"not signed in", "", 0}, {"signed in", "Ann", 7}, {"signed in, new", "Ann", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    FBHolder::userName = c.userName;
    FBHolder::gamesPlayed = c.profileGames;
    GameCode::gamesPlayed = 0;
    GameCode::hasRated = false;
    std::vector<int> shownAt;
    // n is the player's overall game number, while the local counter starts at 0 in each row. With
    // a profile total of 7 the loop starts at game 8, so the panel is due at its 13th and 33rd
    // calls, which are games 20 and 40.
    for (int n = c.profileGames + 1; n <= 41; ++n) {
      // Hidden before each game, so that a panel left open by game 20 is not counted again at game
      // 21.
      ui().ratePanel->setActive(false);
      game().gameOver();
      if (shown("ratePanel")) shownAt.push_back(n);
    }
    EXPECT_EQ(shownAt, (std::vector<int>{20, 40}));
  }
  // Once rated, never again.
  GameCode::hasRated = true;
  ui().ratePanel->setActive(false);
  // With 19 games counted and none in the profile, the next game over is the 20th, where an
  // unrated player would be asked.
  GameCode::gamesPlayed = 19;
  FBHolder::gamesPlayed = 0;
  game().gameOver();
  EXPECT_FALSE(shown("ratePanel"));
}

TEST_F(Rewards, NoStorePageMeansNoBonusArmed) {
  AppLinks::set({});
  ui().ratePanel->setActive(true);
  w_.click("rateButton");
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(w_.toasts().back(), "This page is not available yet");
  EXPECT_EQ(GameCode::bonus, 0);
  // Losing focus is the moment an armed bonus is paid, so it is played out here to show that the
  // failed click left nothing to pay.
  w_.world->engine().setFocus(false);
  EXPECT_FALSE(GameCode::hasRated);
  EXPECT_FALSE(shown("awardPanel"));
}

// Each row ties an operation to the AppLinks field it should open, through a pointer to member, so
// one loop can both read the expected address and blank it.
TEST_F(Rewards, TheLinksOpenTheirAddressesOrSayTheyAreNotSetUp) {
  struct Case {
    const char* op;
    std::string AppLinks::*field;
  } cases[] = {
      {"GameCode.goToFacebook", &AppLinks::socialPageUrl},
      {"GameCode.goToIG", &AppLinks::photoPageUrl},
      {"GameCode.goToAppPage", &AppLinks::developerPageUrl},
      {"GameCode.openPrivacyPolicy", &AppLinks::privacyPolicyUrl},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.op);
    // The row before left its own field empty, so the full set is put back first.
    AppLinks::set(links_);
    opened().clear();
    Operations::call(c.op, "");
    EXPECT_EQ(opened(), std::vector<std::string>{links_.*c.field});
    AppLinks unset = links_;
    // Only this field is emptied and the others stay filled, so an operation that fell back on
    // another link's address would be caught.
    unset.*c.field = "";
    AppLinks::set(unset);
    opened().clear();
    Operations::call(c.op, "");
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(w_.toasts().back(), "This page is not available yet");
  }
}

}  // namespace
}  // namespace pobo
