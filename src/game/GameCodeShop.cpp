// The character shop's select control.
#include <algorithm>

#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/prefs/Prefs.h"
#include "platform/routine/Routine.h"
#include "screens/UI.h"

namespace pobo {

void GameCode::equipChar() {
  UI* ui = Multiplayer::ui;
  auto toast = [ui](const std::string& text) {
    if (ui) ui->showMessage(text);
  };
  auto hideSelect = [ui] {
    if (ui && ui->charSelectButton) ui->charSelectButton->setActive(false);
  };
  // No card in the middle yet: nothing to equip or sell.
  if (selectedChar.empty()) return;
  // An owned character is equipped before the price is looked at, so it costs nothing and is not
  // added to characters twice.
  if (std::find(characters.begin(), characters.end(), selectedChar) != characters.end()) {
    equippedChar = selectedChar;
    Prefs::setString("Equipped", equippedChar);
    toast(equippedChar + " Equipped");
    hideSelect();
    return;
  }
  // A balance equal to the price is enough: 500 gems buy a 500-gem character and leave 0.
  if (gems < selectedPrice) {
    toast("You don't have enough Gems");
    return;
  }
  // Gems and characters both change before updateChars() is started, so the routine begins from
  // the completed purchase.
  gems -= selectedPrice;
  characters.push_back(selectedChar);
  startRoutine(updateChars());
  equippedChar = selectedChar;
  Prefs::setString("Equipped", equippedChar);
  hideSelect();
  toast("Purchased " + equippedChar);
}

}  // namespace pobo
