// The dialog panels of the screen controller on the real scene, headless and offline: what each
// control opens and closes, the captions it copies, the shop's layout and sign-in refusal, the
// award panel's picture, the message bar, and the counters of the menus.
#include <gtest/gtest.h>

#include <set>

#include "account/FBHolder.h"
#include "account/Paystack.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/services/PaymentBridge.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayout.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// Each case builds a fresh world with start(), presses controls by object name or calls the screen
// controller directly, and then checks which panels are visible, what their captions say and what
// was logged or toasted. world_ is empty until start() runs, so every case calls it first. Sign-in
// state, rewards and cash are statics outside the world, and the cases set those they depend on.
class Panels : public ::testing::Test {
 protected:
  // Not done in a constructor, because the shop case needs a new world for every screen size. The
  // language is stored before the first step so that captions are filled in from it.
  void start(int w = 720, int h = 1280) {
    prefs_ = std::make_shared<MemoryPrefsStore>();
    prefs_->setString("language", "english");
    world_ = std::make_unique<testing::ScreensWorld>(prefs_, w, h);
    world_->step();
  }
  // A non-empty user name is all the screens need to treat the player as signed in.
  void signIn() { FBHolder::userName = "ada obi"; }
  // Looks at the whole parent chain, so an active panel under a hidden parent counts as hidden. An
  // unknown name fails the test as well as returning false, which keeps a misspelt name from
  // satisfying a check that something is hidden.
  bool shown(const char* name) {
    GameObject* o = world_->scene().find(name);
    EXPECT_NE(o, nullptr) << name;
    return o && o->activeInHierarchy();
  }
  std::string text(const char* name) {
    GameObject* o = world_->scene().find(name);
    Text* t = o ? o->getComponent<Text>() : nullptr;
    return t ? t->text : "<none>";
  }
  void click(const char* name) { world_->click(name); }
  std::vector<std::string> toasts() { return world_->toasts(); }
  UI& ui() { return world_->ui(); }
  // Counts every button sound since the world was built, so callers take the number before a press
  // and compare the difference.
  int clicks() {
    auto played = world_->world->audio().clipsPlayed();
    return static_cast<int>(std::count(played.begin(), played.end(), GameCode::game->buttonClip));
  }

  std::shared_ptr<MemoryPrefsStore> prefs_;
  std::unique_ptr<testing::ScreensWorld> world_;
  // Captures from before start() onwards; cases that look for the lines of one press clear it
  // first.
  LogCapture log_;
};

TEST_F(Panels, ShopContentIsLaidOutForTheScreenHeight) {
  struct Case {
    int w, h;
    // With H as the design height, h * 720 / w, the content is H + 1120 high and the inset is half
    // of what H has above 1280, never below 0. For 1440x3200, H is 1600, giving an inset of 160
    // and a height of 2720; for 720x1279 the inset stays 0 and the height is 2399.
    float inset, height;
  };
  // Design units: the panel scales with the width, so 1080x2340 is 720 x 1560 of the design.
  for (const Case& c :
       {Case{720, 1280, 0, 2400}, Case{1080, 2340, 140, 2680}, Case{720, 1279, 0, 2399},
        Case{540, 960, 0, 2400}, Case{1440, 3200, 160, 2720}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    start(c.w, c.h);
    signIn();
    ui().openShop();
    EXPECT_TRUE(shown("shopPanel"));
    EXPECT_EQ(ui().shopView->getComponent<VerticalLayout>()->top, c.inset);
    EXPECT_EQ(ui().shopView->transform().size().x, 720);
    EXPECT_EQ(ui().shopView->transform().size().y, c.height);
    // Taking 1120 off the content height gives H again, so the scroll area fills the screen but
    // does not shrink below 1280: the 1279 case still gets 1280.
    EXPECT_EQ(world_->scene().find("shopScroll")->transform().size().y,
              std::max(1280.0f, c.height - 1120));
    // 1 is the top end of the list, where an ordinary opening starts; the free-spin notice opens
    // it at 0 instead.
    EXPECT_EQ(
        world_->scene().find("shopScroll")->getComponent<ScrollView>()->verticalNormalizedPosition,
        1);
    EXPECT_EQ(text("shopText1"), Strings::shopText1);
    EXPECT_EQ(text("shopText2"), Strings::shopText2);
    // Destroys this world before the next start(); assigning over it would build the new world
    // while the old one still existed.
    world_.reset();
  }
}

TEST_F(Panels, ShopRefusesASignedOutPlayerAndAnOfflineOpeningTriesAgainNextTime) {
  start();
  const int before = clicks();
  ui().showFreeSpin();
  EXPECT_TRUE(shown("freeSpinIcon"));
  // The notice goes away and the click sounds even though the shop is refused.
  click("freeSpinIcon");  // signed out
  EXPECT_FALSE(shown("freeSpinIcon"));
  EXPECT_FALSE(shown("shopPanel"));
  EXPECT_EQ(toasts(), std::vector<std::string>{"You need to Sign In"});
  EXPECT_EQ(clicks(), before + 1);

  signIn();
  // Emptied so that the exact comparison below sees only the toasts of the signed-in attempt.
  world_->services->toasts->clear();
  ui().showFreeSpin();
  click("freeSpinIcon");
  world_->step();
  EXPECT_TRUE(shown("shopPanel"));
  EXPECT_FALSE(shown("freeSpinIcon"));
  // The free-spin notice leads to the wheel at the shop's bottom end.
  EXPECT_EQ(
      world_->scene().find("shopScroll")->getComponent<ScrollView>()->verticalNormalizedPosition,
      0);
  // Offline: the owned characters are not asked for, and the next opening tries again.
  EXPECT_EQ(toasts(), std::vector<std::string>{"No Internet Connection"});
  // Staying false is what makes the next opening ask again, and doneLoading being true means no
  // loading overlay is left waiting.
  EXPECT_FALSE(UI::gotChar);
  EXPECT_TRUE(UI::doneLoading);
  click("shopClose");
  EXPECT_FALSE(shown("shopPanel"));
  click("gemPanel");  // the gem counter opens the shop too
  world_->step();
  EXPECT_TRUE(shown("shopPanel"));
  // One toast from the free-spin opening and one from this opening, which shows the request was
  // tried a second time.
  EXPECT_EQ(toasts().size(), 2u);
}

TEST_F(Panels, AwardPanelShowsTheAmountAndTheKindsPicture) {
  start();
  // Going from type 2 to 1 and back to 2 shows that the picture is chosen at each opening and not
  // left over from the one before.
  for (auto [type, amount, picture] :
       {std::tuple{2, 50, "diamond"}, std::tuple{1, 100, "cash_glow"},
        std::tuple{2, 20, "diamond"}}) {
    GameCode::rewardType = type;
    GameCode::rewardAmount = amount;
    ui().openAwardPanel();
    EXPECT_TRUE(shown("awardPanel"));
    EXPECT_EQ(text("awardAmount"), "+ " + std::to_string(amount));
    EXPECT_EQ(world_->scene().find("awardIcon")->getComponent<RawImage>()->texture, picture);
    EXPECT_EQ(text("claimTextAward"), Strings::claimText);
  }
}

// Each control of the dialogs, pressed as a player would, with what must show afterwards.
TEST_F(Panels, EveryDialogControlOpensAndClosesItsPanels) {
  start();
  signIn();
  // The steps form one continuous walk: each starts from the panels the step before left open, so
  // adding, removing or reordering a row changes what later rows begin with.
  struct Step {
    std::function<void()> press;
    std::vector<const char*> shownAfter, hiddenAfter;
    bool sound = true;  // the click sound plays
  };
  // op calls a controller method directly, for panels opened without a control in this walk, while
  // press goes through the named button. Both return a closure, so nothing happens until the step
  // runs.
  auto op = [this](void (UI::*f)()) { return [this, f] { (ui().*f)(); }; };
  auto press = [this](const char* name) { return [this, name] { click(name); }; };
  // Closing the cash-out dialog leads to the earn-cash panel whether it was opened from the
  // profile or from the cash counter, as the first and last rounds of it show.
  const Step steps[] = {
      {op(&UI::openProfile), {"profilePanel"}, {"menuPanel"}},
      {press("cashOutButton"), {"cashOutPanel", "profilePanel"}, {}},
      {press("cashOutClose"), {"earnCashPanel"}, {"cashOutPanel"}},
      {press("earnBack"), {"profilePanel"}, {"earnCashPanel"}},
      {press("cashOutButton"), {"cashOutPanel"}, {}},
      {press("cashOutClose"), {"earnCashPanel"}, {"cashOutPanel"}},
      {press("invFriendsButton"), {"friendsPanel"}, {"earnCashPanel"}},
      {press("friendsClose"), {"profilePanel"}, {"friendsPanel"}},
      {press("friendsButton"), {"friendsPanel"}, {}},
      {press("friendsClose"), {}, {"friendsPanel"}},
      {press("profileBack"), {"menuPanel"}, {"profilePanel"}},
      {op(&UI::openRatePanel), {"ratePanel"}, {}, false},
      {press("rateLater"), {}, {"ratePanel"}},
      {press("shopFreeGems"), {"gemAdPanel"}, {}},
      {press("gemAdClose"), {}, {"gemAdPanel"}},
      {press("infoButton"), {"infoPanel"}, {}},
      {press("infoClose"), {}, {"infoPanel"}},
      {op(&UI::openInvitePanel), {"invitePanel"}, {}},
      {press("inviteSkip"), {}, {"invitePanel"}},
      {press("cashPanel"), {"cashOutPanel"}, {}},
      {press("cashOutClose"), {"earnCashPanel"}, {"cashOutPanel"}},
      {press("earnBack"), {}, {"earnCashPanel"}},
  };
  ASSERT_FALSE(shown("profilePanel"));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    // Taken anew for each step, so a missing or doubled click sound is pinned to the step that
    // caused it.
    const int before = clicks();
    steps[i].press();
    world_->step();
    for (const char* name : steps[i].shownAfter) EXPECT_TRUE(shown(name)) << name;
    for (const char* name : steps[i].hiddenAfter) EXPECT_FALSE(shown(name)) << name;
    EXPECT_EQ(clicks(), before + (steps[i].sound ? 1 : 0));
  }
  // The captions each panel copies as it opens.
  EXPECT_EQ(text("withdrwlText1"), Strings::withdrwlText1);
  // These panels are closed again by now; the captions can still be read because text() does not
  // require the object to be visible.
  EXPECT_EQ(text("withdrwlText3"), Strings::withdrwlText3);
  EXPECT_EQ(text("ernMoreText"), Strings::ernMoreText);
  EXPECT_EQ(text("invFriendsText"), Strings::invFriendsText);
  EXPECT_EQ(text("earnBackText"), Strings::backText);
  EXPECT_EQ(text("lbInfoText"), Strings::lbInfoText);
  EXPECT_EQ(text("invText2"), Strings::invText2);
  EXPECT_EQ(text("invText"), Strings::invText);
  EXPECT_TRUE(log_.contains("Opening CashOut Dialog"));
}

TEST_F(Panels, CountersShowTheSignInToastToASignedOutPlayer) {
  start();
  for (const char* counter : {"gemPanel", "cashPanel", "gemPanel2", "cashPanel2"}) {
    // Each counter must produce its own toast; without clearing, the exact comparison would fail
    // from the second counter on.
    world_->services->toasts->clear();
    click(counter);
    world_->step();
    EXPECT_EQ(toasts(), std::vector<std::string>{"You need to Sign In"}) << counter;
  }
  EXPECT_FALSE(shown("shopPanel"));
  EXPECT_FALSE(shown("cashOutPanel"));
}

// The bar's button decides by its own caption: "View Results" fetches the players and opens the
// list, while "OK" just closes the bar.
TEST_F(Panels, MessageBarOpensThePlayersListOnlyForResults) {
  start();
  for (auto [caption, opensList] : {std::pair{"View Results", true}, std::pair{"OK", false}}) {
    log_.clear();
    // The first round leaves the list open, so it is hidden again before the second checks that it
    // stays closed.
    ui().royalListPanel->setActive(false);
    ui().BottomPanel->setActive(true);
    ui().BottomPanelButton->text = caption;
    click("BottomPanelClose");
    EXPECT_FALSE(shown("BottomPanel"));
    EXPECT_EQ(shown("royalListPanel"), opensList) << caption;
    EXPECT_EQ(log_.contains("Retreiving Player Data"), opensList) << caption;
  }
}

// The first close sets bonused and opens the award panel with 300 tokens; the second finds the
// flag set and offers nothing.
TEST_F(Panels, ClosingTheReferralDialogTwicePaysTheRegistrationBonusOnce) {
  start();
  FBHolder::bonused = false;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ui().openInvitePanel();
    EXPECT_EQ(text("invText2"), Strings::invText2);
    click("inviteSkip");
    EXPECT_FALSE(shown("invitePanel"));
    EXPECT_TRUE(FBHolder::bonused);
    EXPECT_EQ(shown("awardPanel"), round == 0) << "the award panel offers the bonus once";
    if (round == 0) {
      EXPECT_EQ(text("awardAmount"), "+ 300");
      EXPECT_EQ(world_->scene().find("awardIcon")->getComponent<RawImage>()->texture, "cash_glow");
    }
    // Pressed in both rounds on purpose: in the second the award panel is hidden, and the cash
    // must still be 300 and not 600.
    click("claimButton");
    world_->step();
    EXPECT_FLOAT_EQ(FBHolder::myCash, 300);
  }
  // toasts() returns a new vector on each call, so the result is kept to give count a begin and an
  // end from the same one.
  const auto shownToasts = toasts();
  EXPECT_EQ(std::count(shownToasts.begin(), shownToasts.end(), "+300 Cash Tokens"), 1);
}

TEST_F(Panels, TheGemVideoControlClosesThePanelAndAsksForAGemVideo) {
  start();
  click("shopFreeGems");
  ASSERT_TRUE(shown("gemAdPanel"));
  // Set to another mode first, so that Gems can only have come from the press.
  GameCode::rewardMode = GameCode::RewardMode::Spin;
  click("gemAdWatch");
  EXPECT_FALSE(shown("gemAdPanel"));
  EXPECT_EQ(GameCode::rewardMode, GameCode::RewardMode::Gems);
  EXPECT_EQ(GameCode::rewardType, 2);
}

// The amount each button really passes is taken from the log line it causes and compared with its
// label, so the test fails if one is changed without the other.
TEST_F(Panels, WithdrawalControlsPassTheAmountTheirLabelsName) {
  start();
  std::set<int> amounts;
  for (const char* name : {"withdraw1", "withdraw2", "withdraw3"}) {
    GameObject* o = world_->scene().find(name);
    ASSERT_NE(o, nullptr);
    const auto& ops = o->getComponent<Button>()->operations();
    // Exactly one operation is expected, so a press cannot start two withdrawals.
    ASSERT_EQ(ops, std::vector<std::string>{"UserProfile.withdrawFunds"}) << name;
    log_.clear();
    click(name);
    // "Withdrawing " is 12 characters long, so the number is parsed from index 12. If no such line
    // appears the amount stays 0 and the assertion below stops the test.
    int amount = 0;
    for (const auto& line : log_.texts())
      if (line.starts_with("Withdrawing ")) amount = std::stoi(line.substr(12));
    ASSERT_GT(amount, 0) << name;
    amounts.insert(amount);
    std::string label = text((std::string(name) + "Text").c_str());
    // Thousands separators are dropped before comparing, so a label of "1,000 TOKENS" would be
    // matched as "1000 TOKENS".
    label.erase(std::remove(label.begin(), label.end(), ','), label.end());
    EXPECT_EQ(label, std::to_string(amount) + " TOKENS") << name;
    // The player is signed out here: the amount is logged, but the press ends in the request to
    // log in.
    EXPECT_EQ(toasts().back(), "Log In to access your account funds");
  }
  // A set drops duplicates, so a size of 3 means no two buttons pass the same amount.
  EXPECT_EQ(amounts.size(), 3u);
}

TEST_F(Panels, PaymentControlsReachTheBridgeWithTheBearerToken) {
  start();
  PaymentBridge::setBearerToken("header.payload.signature");
  click("payPaystack");
  click("payWallets");
  click("payInfo");
  // The token is static and would outlast this test, so it is emptied once the presses are done.
  PaymentBridge::setBearerToken("");
  auto& bridge = *world_->services->payments;
  // Three calls but only two tokens: the two payment starts carry the token, the toast does not.
  EXPECT_EQ(bridge.calls, (std::vector<std::string>{"initPaystack", "initWalletAfrica", "toast"}));
  EXPECT_EQ(bridge.tokens,
            (std::vector<std::string>{"header.payload.signature", "header.payload.signature"}));
  // "payload" is the middle part of the token, so finding it in a log line would mean the token
  // had been written there.
  for (const auto& line : log_.texts()) EXPECT_EQ(line.find("payload"), std::string::npos) << line;
}

}  // namespace
}  // namespace pobo
