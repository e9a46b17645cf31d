// GameCode: the award step every reward outside play goes through, the daily reward, the
// rating bonus and the links out of the game.
#include <string>

#include "account/CloudValues.h"
#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/services/AppLinks.h"
#include "platform/services/Browser.h"
#include "platform/services/Toasts.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

void toast(const std::string& text) {
  if (UI* ui = Multiplayer::ui) {
    ui->showMessage(text);
    return;
  }
  Log::info(text);
  Toasts::show(text);
}

// Opens a link in the system browser; a link this build has no address for, or one the
// system cannot open, says so instead of doing nothing.
bool openLink(const std::string& url) {
  if (url.empty()) {
    toast("This page is not available yet");
    return false;
  }
  if (!Browser::openURL(url)) {
    toast("The page could not be opened");
    return false;
  }
  return true;
}

// The daily reward of reward day d: 50 gems up to day 1, then each day's row (the even days
// pay cash tokens of the day before's amount), 100 gems from day 9 on.
struct DailyRow {
  int32_t day, amount, type;
};
constexpr DailyRow kDailyRows[] = {{2, 50, 1},  {3, 100, 2}, {4, 100, 1}, {5, 200, 2},
                                   {6, 200, 1}, {7, 400, 2}, {8, 400, 1}, {9, 100, 2}};

}  // namespace

void GameCode::offerAward(int32_t type, int amount) {
  rewardAmount = amount;
  rewardType = type;
  awardClaim = {};
  awardOpen = true;
  if (UI* ui = Multiplayer::ui) ui->openAwardPanel();
}

void GameCode::giveGem(int amount, bool isEarned) {
  playSound(Sound::Gem);
  gemEarned = isEarned;
  offerAward(2, amount);
}

void GameCode::buyGem(int amount) {
  giveGem(amount, false);
}

void GameCode::giveCash(int amount, const std::string& info) {
  playSound(Sound::Caching);
  cashDetails = info;
  offerAward(1, amount);
}

void GameCode::claim() {
  // rewardType and rewardAmount stay as they are after a claim; awardOpen keeps a second
  // press from claiming the same award again.
  if (awardOpen) {
    awardOpen = false;
    AwardClaim pending = std::move(awardClaim);
    awardClaim = {};
    cashDetails.clear();
    nlohmann::json expect = nlohmann::json::object();
    if (rewardType == 1) {
      toast("+" + std::to_string(rewardAmount) + " Cash Tokens");
      expect["cash"] = rewardAmount;
    } else if (rewardType == 2) {
      toast("+" + std::to_string(rewardAmount) + " Gems");
      expect["gems"] = rewardAmount;
    }
    if (!pending.kind.empty()) {
      // The backend pays it; until it answers the balances show it on top of the book.
      if (rewardType == 1) FBHolder::myCash += static_cast<float>(rewardAmount);
      if (rewardType == 2) {
        gems = addClamped(gems, rewardAmount);
        if (gemEarned) FBHolder::todaysGems = addClamped(FBHolder::todaysGems, rewardAmount);
      }
      if (!pending.body.is_object()) pending.body = nlohmann::json::object();
      pending.body["expect"] = expect;
      EconomyClient::ask(pending.kind, pending.body, [](const EconomyAnswer& a) {
        if (a.refused()) toast(a.message);
      });
    }
    startRoutine(updateDatabase());
  }
  playSound(Sound::Button);
  if (UI* ui = Multiplayer::ui)
    if (ui->awardPanel) ui->awardPanel->setActive(false);
}

void GameCode::giveDailyReward() {
  const int32_t d = FBHolder::rewardDay;
  dailyRewardAmount = 50;
  dailyRewardType = 2;
  for (const DailyRow& row : kDailyRows) {
    if (d < row.day) break;
    dailyRewardAmount = row.amount;
    dailyRewardType = row.type;
  }
  // A tick on every day already paid; from day 9 on the day-1 slot is the bonus day.
  for (size_t i = 0; i < ticks.size(); ++i) {
    const int32_t k = static_cast<int32_t>(i) + 1;
    if (ticks[i]) ticks[i]->setActive(k < d && !(d >= 9 && k == 1));
  }
  if (day1Text && day1Caption.empty()) day1Caption = day1Text->text;
  if (day1Amount && day1AmountCaption.empty()) day1AmountCaption = day1Amount->text;
  if (day1Text) day1Text->text = d >= 9 ? "BONUS" : day1Caption;
  if (day1Amount) day1Amount->text = d >= 9 ? "+" + std::to_string(100) : day1AmountCaption;
  RewardPanel->setActive(true);
  if (UI* ui = Multiplayer::ui)
    if (ui->claimTextDaily) ui->claimTextDaily->text = Strings::claimText;
}

void GameCode::claimReward() {
  playSound(Sound::Button);
  RewardPanel->setActive(false);
  if (dailyRewardType == 2) giveGem(dailyRewardAmount, true);
  if (dailyRewardType == 1) giveCash(dailyRewardAmount, " from Daily Reward");
  // Its claim pays the day on the backend's clock: only then does the reward day move on.
  if (dailyRewardType == 1 || dailyRewardType == 2) awardClaim = {"daily"};
}

void GameCode::rateApp() {
  playSound(Sound::Button);
  // Armed only when the store page really opened: the focus change that pays is leaving for it.
  if (openLink(AppLinks::get().storePage())) bonus = hasRated ? 2 : 1;
}

void GameCode::onApplicationFocus(bool) {
  UI* ui = Multiplayer::ui;
  if (bonus == 1) {
    hasRated = true;
    Prefs::setInt("rated", 1);
    if (ui) ui->closeRatePanel();
    giveGem(150, true);
    awardClaim = {"rating"};  // once per account, on the backend
    Log::info("Bonus given for Rating");
  } else if (bonus == 2) {
    if (ui) ui->closeRatePanel();
    toast("Rate Reward already collected");
  }
  bonus = 0;
}

void GameCode::goToFacebook() {
  playSound(Sound::Button);
  openLink(AppLinks::get().socialPageUrl);
}

void GameCode::goToIG() {
  playSound(Sound::Button);
  openLink(AppLinks::get().photoPageUrl);
}

void GameCode::goToAppPage() {
  playSound(Sound::Button);
  openLink(AppLinks::get().developerPageUrl);
}

void GameCode::openPrivacyPolicy() {
  playSound(Sound::Button);
  openLink(AppLinks::get().privacyPolicyUrl);
}

}  // namespace pobo
