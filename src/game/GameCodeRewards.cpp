// GameCode: the award step every reward outside play goes through.
#include <string>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/services/Toasts.h"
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

}  // namespace

void GameCode::offerAward(int32_t type, int amount) {
  rewardAmount = amount;
  rewardType = type;
  awardSource = AwardSource::Other;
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
  // press from crediting the same award again.
  if (awardOpen) {
    awardOpen = false;
    if (rewardType == 1) {
      FBHolder::myCash += static_cast<float>(rewardAmount);
      // Each cash award gets its own ledger entry, kept until a wallet write lands it.
      FBHolder::queueCashAward(rewardAmount, cashDetails);
      cashDetails.clear();
      toast("+" + std::to_string(rewardAmount) + " Cash Tokens");
    } else if (rewardType == 2) {
      gems += rewardAmount;
      if (gemEarned) FBHolder::todaysGems += rewardAmount;
      toast("+" + std::to_string(rewardAmount) + " Gems");
    }
    if (awardSource == AwardSource::Prize) FBHolder::prizeClaimed();
    if (awardSource == AwardSource::DailyReward) FBHolder::dailyRewardClaimed();
    awardSource = AwardSource::Other;
    startRoutine(updateDatabase());
  }
  playSound(Sound::Button);
  if (UI* ui = Multiplayer::ui)
    if (ui->awardPanel) ui->awardPanel->setActive(false);
}

}  // namespace pobo
