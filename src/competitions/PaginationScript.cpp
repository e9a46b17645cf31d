/*
 * Shows a window of up to three page numbers around the current page. Page changes go through
 * sort(), which relabels the buttons, lights one highlight and sends the browser to the page. The
 * numbered buttons read their target back from their own label, so the labels are state as well as
 * display. configure() must have run before any of this, since the pointers are used unchecked.
 */
#include "competitions/PaginationScript.h"

#include <string>

#include "account/Multiplayer.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {

namespace {

Text* textOf(const ComponentConfig& cfg, const char* key) {
  // Throws with the key's name, so a wrongly wired scene fails in configure() and not later in
  // sort().
  Text* t = cfg.ref(key)->getComponent<Text>();
  if (!t) throw SceneError(std::string("PaginationScript: '") + key + "' is not a text");
  return t;
}

void label(Text* plain, Text* highlighted, int page) {
  plain->text = std::to_string(page);
  highlighted->text = std::to_string(page);
}

}  // namespace

void PaginationScript::configure(const ComponentConfig& cfg) {
  firstText = textOf(cfg, "firstText");
  secText = textOf(cfg, "secText");
  thirdText = textOf(cfg, "thirdText");
  firstHilText = textOf(cfg, "firstHilText");
  secHilText = textOf(cfg, "secHilText");
  thirdHilText = textOf(cfg, "thirdHilText");
  firstHighlight = cfg.ref("firstHighlight");
  secHighlight = cfg.ref("secHighlight");
  thirdHighlight = cfg.ref("thirdHighlight");
  paginationPanel = cfg.ref("paginationPanel");
  thirdPage = cfg.ref("thirdPage");
}

void PaginationScript::sort(int cur, int total) {
  Log::info("Sorting Pagination");
  curPage = cur;
  totalPages = total;
  // All three go dark first, because only one is lit again below.
  for (GameObject* h : {firstHighlight, secHighlight, thirdHighlight}) h->setActive(false);
  if (total < 2) {
    paginationPanel->setActive(false);
  } else if (cur < 3 || (cur == 3 && total == 3)) {
    label(firstText, firstHilText, 1);
    label(secText, secHilText, 2);
    if (total < 3) {
      thirdPage->setActive(false);
    } else {
      label(thirdText, thirdHilText, 3);
      thirdPage->setActive(true);
    }
  } else {
    // The current page sits in the middle, except on the last page, where the window ends: page 5
    // of 9 shows 4 5 6, and page 9 of 9 shows 7 8 9.
    const int a = cur < total ? cur - 1 : total - 2;
    thirdPage->setActive(true);
    label(firstText, firstHilText, a);
    label(secText, secHilText, a + 1);
    label(thirdText, thirdHilText, a + 2);
  }
  Log::info("Current:" + std::to_string(cur) + " Total:" + std::to_string(total));
  // With two pages the last one is the middle button, hence the exception: 2 of 2 lights the
  // second, 3 of 3 the third.
  if (cur == 1)
    firstHighlight->setActive(true);
  else if (cur == total && cur != 2)
    thirdHighlight->setActive(true);
  else
    secHighlight->setActive(true);
  if (RoyalRumbleScript* browser = RoyalRumbleScript::instance()) browser->goToPage(cur);
}

void PaginationScript::goToNextPage() {
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Button);
  if (curPage < totalPages) sort(curPage + 1, totalPages);
}

void PaginationScript::goToPrevPage() {
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Button);
  if (curPage > 1) sort(curPage - 1, totalPages);
}

void PaginationScript::goToLabelled(const Text* label) {
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Button);
  int page = 0;
  try {
    page = std::stoi(label->text);
  } catch (const std::exception&) {
    return;  // a button never labelled
  }
  // Pressing the button of the current page does not load it again.
  if (page != curPage) sort(page, totalPages);
}

void PaginationScript::goToLeftPage() {
  goToLabelled(firstText);
}
void PaginationScript::goToMiddlePage() {
  goToLabelled(secText);
}
void PaginationScript::goToRightPage() {
  goToLabelled(thirdText);
}

}  // namespace pobo
