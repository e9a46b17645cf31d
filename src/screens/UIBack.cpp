// The back key (Escape on the desktop), the pause panel and the question before quitting.
#include <string>

#include "game/GameCode.h"
#include "platform/audio/AudioSource.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/Button.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// What the back key does on an open panel: the click of its own close or back control, so
// that it does exactly what that control does. Panels without one (the award waits for its
// claim) are not listed: the back key leaves them up. Later entries in drawing order are
// above earlier ones.
struct BackStep {
  const char* panel;
  const char* control;
};
const BackStep kBackSteps[] = {
    {"multiMenuPanel", "backMulti"},
    {"OneVOnePanel", "oneVOneBack"},
    {"RoyalPanel", "royalBack"},
    {"LeaguePanel", "leagueBack"},
    {"multiPairPanel", "cancel"},
    {"lbPanel", "lbBack"},
    {"lbSwitchPanel", "lbSwitchClose"},
    {"infoPanel", "infoClose"},
    {"royalListPanel", "royalListClose"},
    {"confirmPanel", "confirmNo"},
    {"BottomPanel", "BottomPanelClose"},
    {"filterPanel", "filterClose"},
    {"newTournamentPanel", "newTournamentClose"},
    {"historyPanel", "historyClose"},
    {"friendsPanel", "friendsClose"},
    {"invitePanel", "inviteSkip"},
    {"earnCashPanel", "earnBack"},
    {"cashOutPanel", "cashOutClose"},
    {"profilePanel", "profileBack"},
    {"shopPanel", "shopClose"},
    {"ratePanel", "rateLater"},
    {"gemAdPanel", "gemAdClose"},
    {"messagePanel", "messageOk"},
    {"settingsDialog", "settingsClose"},
    {"keysPanel", "keysClose"},
    {"gameOverPanel", "menu"},
    {"signInPanel", "signInCancel"},
    {"pausePanel", "pauseResume"},
    {"quitPanel", "quitNo"},
};

const BackStep* stepFor(const std::string& name) {
  for (const BackStep& s : kBackSteps)
    if (name == s.panel) return &s;
  return nullptr;
}

}  // namespace

bool UI::inPlay() const {
  return gameScreenShown() && !gameOverPanel->activeSelf();
}

void UI::goBack() {
  // The loading overlay waits for its load; nothing under it is the player's to close.
  if (loaderPanel->activeSelf()) return;
  // The topmost open panel is the last shown one in drawing order.
  GameObject* top = nullptr;
  scene().visit([&](GameObject& o) {
    if (o.activeInHierarchy() && (stepFor(o.name) || &o == languagePanel || &o == awardPanel))
      top = &o;
    return true;
  });
  if (top == awardPanel) return;  // it waits for its claim
  if (top == languagePanel) {
    // The first run's choice of a language is not dismissed; the player may still quit.
    if (language.find_first_not_of(" \t\r\n") == std::string::npos) {
      askQuit();
      return;
    }
    clickSound();
    languagePanel->setActive(false);
    return;
  }
  if (top) {
    GameObject* control = scene().find(stepFor(top->name)->control);
    Button* b = control ? control->getComponent<Button>() : nullptr;
    if (b && control->activeInHierarchy()) {
      b->click();
      return;
    }
  }
  if (inPlay()) {
    pauseGame();
    return;
  }
  if (menuPanel->activeSelf()) askQuit();
}

void UI::pauseGame() {
  if (paused_ || !inPlay()) return;
  paused_ = true;
  Time::setPaused(true);
  GameCode* game = GameCode::game;
  musicWasPlaying_ = game && game->music && game->music->isPlaying();
  if (musicWasPlaying_) game->music->pause();
  pausePanel->setActive(true);
  Log::info("Game paused");
}

void UI::leavePause() {
  if (!paused_) return;
  paused_ = false;
  Time::setPaused(false);
  pausePanel->setActive(false);
  GameCode* game = GameCode::game;
  if (musicWasPlaying_ && game && game->music) game->music->unPause();
  musicWasPlaying_ = false;
}

void UI::resumeGame() {
  clickSound();
  leavePause();
  Log::info("Game resumed");
}

void UI::pauseToMenu() {
  leavePause();
  Menu();
}

void UI::askQuit() {
  clickSound();
  quitPanel->setActive(true);
}

void UI::closeQuitPanel() {
  clickSound();
  quitPanel->setActive(false);
}

void UI::onApplicationFocus(bool focused) {
  if (!focused) pauseGame();
}

}  // namespace pobo
