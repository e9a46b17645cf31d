// The character shop's select control.
#include <algorithm>

#include "account/EconomyClient.h"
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
  if (std::find(characters.begin(), characters.end(), selectedChar) != characters.end()) {
    equippedChar = selectedChar;
    Prefs::setString("Equipped", equippedChar);
    toast(equippedChar + " Equipped");
    hideSelect();
    return;
  }
  if (gems < selectedPrice) {
    toast("You don't have enough Gems");
    return;
  }
  // The backend checks the price, takes the gems and grants the character together; the
  // shop shows it at once and follows the book's answer.
  gems -= selectedPrice;
  characters.push_back(selectedChar);
  EconomyClient::ask("buy", {{"char", selectedChar}, {"expect", {{"gems", -selectedPrice}}}},
                     [ui, bought = selectedChar](const EconomyAnswer& a) {
                       if (!a.refused()) return;
                       if (ui) ui->showMessage(a.message);
                       if (equippedChar == bought && std::find(characters.begin(), characters.end(),
                                                               bought) == characters.end()) {
                         equippedChar = "pobo";
                         Prefs::setString("Equipped", equippedChar);
                       }
                     });
  startRoutine(updateChars());
  equippedChar = selectedChar;
  Prefs::setString("Equipped", equippedChar);
  hideSelect();
  toast("Purchased " + equippedChar);
}

}  // namespace pobo
