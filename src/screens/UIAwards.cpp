// UI: the award panel.
#include <string>

#include "game/GameCode.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

// Fills the award panel from GameCode's reward amount and type, where type 1 shows the cash
// picture and other types the diamond, then opens it.
void UI::openAwardPanel() {
  if (awardAmount) awardAmount->text = "+ " + std::to_string(GameCode::rewardAmount);
  showPicture(awardIcon, GameCode::rewardType == 1 ? "cash_glow" : "diamond");
  if (awardPanel) awardPanel->setActive(true);
  if (claimTextAward) claimTextAward->text = Strings::claimText;
}

}  // namespace pobo
