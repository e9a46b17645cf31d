// The economy's panels in the real window on the embedded cloud: a signed-in player reaches
// the profile from the name card, and every control on the profile, the cash-out panel, the
// earn-more panel, the shop's header and the gem-video panel does what it says, checked on the
// screen and in the cloud. The pictures go to $POBO_SCREENSHOT_DIR when it is set (the
// screenshots script sets it to docs/screenshots), else to a temporary folder.

#include <gtest/gtest.h>

#include "account/CheckoutBridge.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/CloudSetup.h"
#include "app/DesktopRunner.h"
#include "app/EconomyRegistry.h"
#include "app/GameStart.h"
#include "cloud/LocalCloud.h"
#include "cloud/OperatorCommands.h"
#include "cloud/backend/Economy.h"
#include "desktop/DesktopServices.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "headless/RecordingServices.h"
#include "platform/Engine.h"
#include "platform/random/RequestId.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/services/Browser.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PictureAnimation.h"
#include "platform/ui/Text.h"
#include "screens/SignInDialog.h"
#include "screens/Strings.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

class EconomyWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    Settings settings;
    settings.supportEmail = "help@pobo.example";
    settings.paymentBearerToken = "eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl";
    openStores(settings);
    installEconomyServices(settings, std::make_shared<CheckoutBridge>());
    startWindow();
    // The mail link goes to a recording browser, not to the machine's mail program.
    browser_ = std::make_shared<RecordingBrowser>();
    Browser::setBackend(browser_);
  }
  void TearDown() override {
    WindowTest::TearDown();
    Browser::setBackend(nullptr);
    installEconomyServices(Settings{}, nullptr);
  }
  // Pictures are taken once the toasts of earlier steps have gone.
  void shoot(const std::string& name) { ASSERT_FALSE(shootClear(name).empty()) << name; }
  void signIn() {
    WindowTest::signIn();
    // The first day's step may open yesterday's gem board over the menu; back returns to it.
    ASSERT_TRUE(frameUntil([&] {
      return text("profile_name") == "ada obi" && log_.contains("Leaderboard is Ready") &&
             log_.anyContains("New Ref ID: ");
    }));
    ASSERT_TRUE(frameUntilBoardClosed([&] { return shown("cashPanel"); }));
  }

  // A new player's first day: the daily reward comes up over the menu, and is claimed.
  void claimDailyReward() {
    ASSERT_TRUE(frameUntil([&] { return shown("RewardPanel"); }));
    press("claimDaily");
    ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); }));
    press("claimButton");
    ASSERT_TRUE(frameUntil([&] { return !shown("RewardPanel") && !shown("awardPanel"); }));
  }

  // The operator's prize of `tokens`, offered on the award panel as the sign-in does.
  void prize(int tokens) {
    cloud_->localCloud()->backend().runEconomy(
        [&](cloud::backend::Economy& e, int64_t) { e.setPrize(FBHolder::userID, tokens * 100); });
    GameCode::game->giveCash(tokens, " for winning competition");
    GameCode::awardClaim = {"prize"};
  }
  // Gems in the book as a game's pickups would bring them; the game shows them.
  void earnGems(int gems) {
    cloud_->localCloud()->backend().runEconomy([&](cloud::backend::Economy& e, int64_t) {
      e.claim(FBHolder::userID, "pickups", newRequestId(),
              {{"seconds", gems / 3 + 1}, {"gems", gems}});
    });
    GameCode::gems += gems;
  }

  std::shared_ptr<RecordingBrowser> browser_;
};

TEST_F(EconomyWindow, EveryControlOnTheProfileAndCashOutPanelsDoesWhatItSays) {
  signIn();
  // A new player is asked for a friend's code; skipping it pays the registration bonus of 300.
  ASSERT_TRUE(frameUntil([&] { return shown("invitePanel"); }));
  press("inviteSkip");
  ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); }));
  press("claimButton");
  ASSERT_TRUE(frameUntil([&] { return record().value("cash", 0.0) == 305; }));
  claimDailyReward();
  // A prize of 2500 claimed on the award panel; the cloud then holds 2805.
  prize(2500);
  ASSERT_TRUE(runner_->frame(1.0 / 60));
  press("claimButton");
  ASSERT_TRUE(frameUntil([&] { return record().value("cash", 0.0) == 2805; }));

  // The name card opens the profile.
  press("profileCard");
  ASSERT_TRUE(shown("profilePanel"));
  EXPECT_FALSE(shown("menuPanel"));
  EXPECT_EQ(text("username"), "ada obi");
  EXPECT_EQ(text("email"), "email :  ada@example.com");
  EXPECT_EQ(text("cash"), "2805");
  EXPECT_EQ(text("profileText7"), Strings::profileText7);
  shoot("profile_signed_in_540x960");

  // Cash out: the captions, the payout account, the fixed amounts.
  press("cashOutButton");
  ASSERT_TRUE(shown("cashOutPanel"));
  EXPECT_EQ(text("withdrwlText3"), Strings::withdrwlText3);
  press("withdraw1");
  EXPECT_TRUE(toasted(Strings::withdrwlText3)) << "no payout account typed yet";
  find("accountText")->getComponent<InputField>()->type("ada@pay.example");
  shoot("cash_out_540x960");
  press("withdraw3");
  EXPECT_TRUE(toasted("You don't have up to 5000 cash tokens"));
  press("withdraw2");
  // Asked first; the request goes on "yes".
  ASSERT_TRUE(shown("withdrawConfirmPanel"));
  EXPECT_EQ(text("withdrawConfirmText"), "Withdraw 2,000 cash tokens to ada@pay.example?");
  shoot("withdraw_confirm_english_540x960");
  press("withdrawConfirmNo");
  EXPECT_FALSE(shown("withdrawConfirmPanel"));
  Multiplayer::ui->setLanguage("french");
  press("withdraw2");
  EXPECT_EQ(text("withdrawConfirmText"), "Retirer 2,000 jetons vers ada@pay.example ?");
  EXPECT_EQ(text("withdrawConfirmYesText"), "OUI");
  shoot("withdraw_confirm_french_540x960");
  press("withdrawConfirmNo");
  Multiplayer::ui->setLanguage("english");
  press("withdraw2");
  press("withdrawConfirmYes");
  Operations::call("UserProfile.confirmWithdrawal", "");  // a second tap sends nothing more
  ASSERT_TRUE(frameUntil([&] { return toasted("Withdrawal request sent successfully!"); }));
  EXPECT_FLOAT_EQ(FBHolder::myCash, 805);
  ASSERT_TRUE(frameUntil([&] { return record().value("cashx_out", 0.0) == 2000; }));
  EXPECT_EQ(record()["cash"], 805);
  auto listing = cloud::runOperatorCommand(*cloud_->localCloud(), {"withdrawals"});
  ASSERT_TRUE(listing.has_value());
  EXPECT_NE(listing->out.find("\tpending\t"), std::string::npos) << listing->out;
  EXPECT_NE(listing->out.find("Withdrawal of 2000 by " + FBHolder::userID +
                              " to Acct: ada@pay.example  - Bal: 805"),
            std::string::npos)
      << listing->out;
  EXPECT_EQ(text("cash"), "805") << "the profile's cash label follows the balance";

  // Closing the cash-out panel offers more: friends, or back.
  press("cashOutClose");
  EXPECT_FALSE(shown("cashOutPanel"));
  ASSERT_TRUE(shown("earnCashPanel"));
  EXPECT_EQ(text("ernMoreText"), Strings::ernMoreText);
  shoot("earn_more_540x960");
  press("invFriendsButton");
  EXPECT_FALSE(shown("earnCashPanel"));
  ASSERT_TRUE(shown("friendsPanel"));
  EXPECT_EQ(text("refIDText"), FBHolder::refID);
  press("friendsClose");
  EXPECT_FALSE(shown("friendsPanel"));

  // History, friends, contact and the language flag from the profile.
  press("historyButton");
  ASSERT_TRUE(frameUntil([&] { return shown("historyPanel") && !shown("loaderPanel"); }));
  press("historyClose");
  EXPECT_FALSE(shown("historyPanel"));
  press("friendsButton");
  ASSERT_TRUE(shown("friendsPanel"));
  press("friendsClose");
  press("contactButton");
  ASSERT_EQ(browser_->opened.size(), 1u);
  EXPECT_TRUE(browser_->opened[0].starts_with(
      "mailto:help@pobo.example?subject=Inquiry%20about%20Pobo&body="))
      << browser_->opened[0];
  press("langImage");
  ASSERT_TRUE(shown("languagePanel"));
  press("frenchButton");
  EXPECT_FALSE(shown("languagePanel"));
  EXPECT_EQ(text("profileText7"), Strings::profileText7) << "the profile follows the language";
  press("profileBack");
  EXPECT_FALSE(shown("profilePanel"));
  EXPECT_TRUE(shown("menuPanel"));

  // The coin counter opens the cash-out dialog; the gem counter the shop, with free gems and
  // the payment controls from there.
  press("cashPanel");
  EXPECT_TRUE(shown("cashOutPanel"));
  press("cashOutClose");
  press("earnBack");
  EXPECT_FALSE(shown("earnCashPanel"));
  press("gemPanel");
  ASSERT_TRUE(shown("shopPanel"));
  shoot("shop_540x960");
  press("shopFreeGems");
  ASSERT_TRUE(shown("gemAdPanel"));
  shoot("gem_video_540x960");
  // Both payment controls open the amount choice; closing it starts nothing.
  for (const char* control : {"payPaystack", "payWallets"}) {
    press(control);
    ASSERT_TRUE(shown("payPanel")) << control;
    EXPECT_TRUE(shown("payChoice"));
    EXPECT_FALSE(shown("payWaiting"));
    press("payClose");
    EXPECT_FALSE(shown("payPanel"));
  }
  EXPECT_TRUE(log_.contains("Payment bridge: paystack"));
  EXPECT_TRUE(log_.contains("Payment bridge: walletsAfrica"));
  EXPECT_FALSE(log_.anyContains("Payment: starting"));
  press("payInfo");
  EXPECT_TRUE(log_.contains("Payment bridge: toast"));
  EXPECT_TRUE(toasted(Strings::payInfoText));
  for (const auto& line : log_.texts())
    EXPECT_EQ(line.find("c2lnbmF0dXJl"), std::string::npos) << "the bearer token is logged";
  press("gemAdClose");
  EXPECT_FALSE(shown("gemAdPanel"));

  // The character row: the next card comes to the middle, grows and shows its price; bought
  // with enough gems, it is written to the cloud record and played in the next game.
  if (shown("RewardPanel")) {  // the new day's reward came up over the shop
    press("claimDaily");
    ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); }));
    press("claimButton");
    ASSERT_TRUE(frameUntil([&] { return !shown("RewardPanel") && !shown("awardPanel"); }));
  }
  press("charNext");
  press("charNext");
  ASSERT_TRUE(frameUntil([&] { return GameCode::selectedChar == "rick"; }));
  EXPECT_EQ(text("charName"), "RICK");
  EXPECT_EQ(text("charPrice"), "2000");
  EXPECT_EQ(find("charRick")->transform().localScale().x, 1.25f);
  shoot("shop_selected_540x960");
  earnGems(2000 - GameCode::gems);
  press("charSelectButton");
  EXPECT_TRUE(toasted("Purchased rick"));
  EXPECT_EQ(GameCode::gems, 0);
  EXPECT_FALSE(shown("charSelectButton"));
  ASSERT_TRUE(frameUntil([&] {
    Json r = record();
    return r.contains("char") && r["char"].contains("rick") && r["gems"] == 0;
  })) << record().dump();
  press("shopClose");
  EXPECT_FALSE(shown("shopPanel"));
  ASSERT_TRUE(enterSinglePlayer(runner_->engine(), "english", 600));
  auto* body = runner_->engine().scene().findComponent<PlayerPhysics>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->icon->getComponent<Image>()->sprite, "rick");
  shoot("game_as_rick_540x960");
}

// The referral dialog a new player sees, the history with the player's ledger and the friends
// panel with the players who signed up with the code, in every language.
TEST_F(EconomyWindow, HistoryFriendsAndTheReferralDialogInEveryLanguage) {
  signIn();
  claimDailyReward();
  const std::string uid = FBHolder::userID;
  cloud_->localCloud()->store().write([&](cloud::TreeStore::Writer& w) {
    for (const char* name : {"Kofi Mensah", "Lola Ade", "Yaw Boateng"}) {
      std::string id = std::string("friend") + name[0];
      Json rec = {{"id", id}, {"name", name}, {"refID", id}, {"referredBy", uid}, {"photoUrl", ""}};
      w.set({"users", id}, cloud::normalize(rec, nullptr, 0, 1));
      w.set({"invites", FBHolder::refID, id}, cloud::normalize(Json{{"id", id}}, nullptr, 0, 2));
    }
  });
  UI* ui = Multiplayer::ui;
  ASSERT_NE(ui, nullptr);
  for (const std::string& language : Strings::languageNames()) {
    SCOPED_TRACE(language);
    ui->setLanguage(language);
    ui->openInvitePanel();
    ASSERT_TRUE(runner_->frame(1.0 / 60));
    EXPECT_EQ(text("invText2"), Strings::caption(language, "invText2"));
    EXPECT_EQ(find("inviteText")->getComponent<InputField>()->placeholder,
              Strings::caption(language, "friendCodeHint"));
    shoot("referral_dialog_" + language + "_540x960");
  }
  ui->setLanguage("english");
  press("inviteSkip");
  ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); })) << "the registration bonus";
  press("claimButton");
  prize(2500);
  ASSERT_TRUE(runner_->frame(1.0 / 60));
  press("claimButton");
  // The first opening of the friends panel pays the three referrals.
  press("profileCard");
  press("friendsButton");
  ASSERT_TRUE(frameUntil([&] { return shown("awardPanel"); })) << "the referral payout";
  press("claimButton");
  auto paid = [&] {
    const Json ledger = record()["transactions"];
    for (const auto& [key, entry] : ledger.items())
      if (entry.value("info", "").starts_with("150 cash tokens for 3 referrals. Bal: "))
        return true;
    return false;
  };
  ASSERT_TRUE(frameUntil(paid)) << record().dump();
  // Two withdrawals: the operator pays the first, the second waits.
  press("cashOutButton");
  find("accountText")->getComponent<InputField>()->type("ada@pay.example");
  for (size_t i = 1; i <= 2; ++i) {
    press("withdraw1");
    press("withdrawConfirmYes");
    ASSERT_TRUE(frameUntil([&] {
      const Json r = record();
      return r.contains("withdrawalStatus") && r["withdrawalStatus"].size() == i;
    }));
  }
  press("cashOutClose");
  press("earnBack");
  {
    std::string day, key;
    const Json all = cloud_->localCloud()->store().read(
        [](cloud::TreeStore::Reader& r) { return r.get({"withdrawals"}); });
    for (auto& [d, requests] : all.items())
      for (auto& [k, v] : requests.items())
        if (key.empty() || k < key) day = d, key = k;
    ASSERT_FALSE(key.empty());
    auto settled =
        cloud::runOperatorCommand(*cloud_->localCloud(), {"withdrawal-status", day, key, "paid"});
    ASSERT_TRUE(settled && settled->code == 0) << (settled ? settled->err : "");
  }
  const size_t entries = record()["transactions"].size();  // with the day's own line
  press("friendsClose");

  for (const std::string& language : Strings::languageNames()) {
    SCOPED_TRACE(language);
    ui->setLanguage(language);
    press("historyButton");
    ASSERT_TRUE(frameUntil([&] { return GameCode::historyItems.size() == entries; }));
    ASSERT_TRUE(frameUntil([&] { return !shown("loaderPanel"); }));
    EXPECT_EQ(text("historyTitle"), Strings::caption(language, "historyText"));
    {
      // The two requests show their status in the player's language.
      int pending = 0, paidRows = 0;
      for (const auto& row : GameCode::historyItems)
        if (row)
          if (Text* t = row->getComponentInChildren<Text>()) {
            pending += t->text.ends_with(Strings::caption(language, "withdrawalPendingText"));
            paidRows += t->text.ends_with(Strings::caption(language, "withdrawalPaidText"));
          }
      EXPECT_EQ(pending, 1);
      EXPECT_EQ(paidRows, 1);
    }
    EXPECT_EQ(text("historyCloseText"), Strings::caption(language, "backText"));
    shoot("history_" + language + "_540x960");
    press("historyClose");
    press("friendsButton");
    ASSERT_TRUE(frameUntil([&] { return GameCode::inviteItems.size() == 3; }));
    EXPECT_EQ(text("friendsTitle"), Strings::caption(language, "friendsText"));
    EXPECT_EQ(text("invText"), Strings::caption(language, "invText"));
    for (auto [name, key] :
         {std::pair{"refIDCaption", "yourCodeText"}, std::pair{"shareCodeText", "inviteCodeText"},
          std::pair{"friendsListCaption", "friendsJoinedText"},
          std::pair{"friendsCloseText", "backText"}})
      EXPECT_EQ(text(name), Strings::caption(language, key)) << name;
    shoot("friends_" + language + "_540x960");
    press("friendsClose");
  }
  press("profileBack");

  // Rick bought and equipped: the shop opens at him with no select control, in every language.
  earnGems(2000 - GameCode::gems);
  press("gemPanel");
  press("charNext");
  press("charNext");
  ASSERT_TRUE(frameUntil([&] { return GameCode::selectedChar == "rick"; }));
  press("charSelectButton");
  EXPECT_TRUE(toasted("Purchased rick"));
  press("shopClose");
  for (const std::string& language : Strings::languageNames()) {
    SCOPED_TRACE(language);
    ui->setLanguage(language);
    press("gemPanel");
    ASSERT_TRUE(frameUntil([&] { return GameCode::selectedChar == "rick"; }));
    EXPECT_FALSE(shown("charSelectButton"));
    EXPECT_EQ(text("shopText1"), Strings::caption(language, "shopText1"));
    EXPECT_EQ(text("shopCloseText"), Strings::caption(language, "backText"));
    shoot("shop_rick_equipped_" + language + "_540x960");
    press("shopClose");
  }
}

}  // namespace
}  // namespace pobo
