// The dialog panels of the screen controller: award, shop and free spin, profile, rate,
// gem video, leaderboard info, cash-out and earn-more, the referral dialog with its
// registration bonus, the tournament message bar, and the history and friends screens.
// Each shows or hides panels and copies its captions as it opens; the work behind the
// panels' other controls belongs to their own components. Main thread.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/UserProfile.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/CharScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Scene.h"
#include "platform/services/AppLinks.h"
#include "platform/services/ScreenCapture.h"
#include "platform/services/ShareSheet.h"
#include "platform/time/Time.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayout.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

namespace {

void show(GameObject* panel, bool on) {
  if (panel) panel->setActive(on);
}

void setText(Text* t, const std::string& value) {
  if (t) t->text = value;
}

// The scroll view whose content is `content` (its nearest ancestor with one).
ScrollView* scrollerOf(GameObject* content) {
  for (GameObject* o = content ? content->parent() : nullptr; o; o = o->parent())
    if (auto* s = o->getComponent<ScrollView>()) return s;
  return nullptr;
}

// Loads the owned characters once per run, at the first opening of the shop while online.
Routine loadCharactersOnce() {
  if (FBHolder::CheckForInternetConnection()) {
    UI::gotChar = true;
    if (Multiplayer* mp = GameCode::mp) mp->retreiveCharacters();
  } else {
    UI::doneLoading = true;
  }
  co_await nextFrame();
}

Routine loadHistory(UI* ui) {
  if (FBHolder::CheckForInternetConnection()) {
    if (GameCode* game = GameCode::game) game->resetHistory();
    show(ui->historyPanel, true);
    if (Multiplayer* mp = GameCode::mp) mp->retreiveHistory();
  } else {
    UI::doneLoading = true;
  }
  co_await nextFrame();
}

Routine loadInvites() {
  if (FBHolder::CheckForInternetConnection()) {
    if (GameCode* game = GameCode::game) game->resetInviteList();
    if (Multiplayer* mp = GameCode::mp) mp->retreiveInvites();
    co_await waitSeconds(1);
  }
}

}  // namespace

bool UI::signedOut() {
  return std::all_of(FBHolder::userName.begin(), FBHolder::userName.end(),
                     [](unsigned char c) { return std::isspace(c); });
}

// ---- shop and free spin ----

void UI::openShop() {
  clickSound();
  if (signedOut()) {
    showMessage(Strings::signInText2);
    return;
  }
  show(shopPanel, true);
  // The row opens at the equipped character.
  if (auto* row = scene().findComponent<CharRow>())
    row->jumpTo(std::max(0, CharScript::indexOf(GameCode::equippedChar)));
  layOutShop(Screen::height());
  if (ScrollView* s = scrollerOf(shopView)) s->verticalNormalizedPosition = 1;
  if (!gotChar) startRoutine(loadCharactersOnce());
  setText(shopText1, Strings::shopText1);
  setText(shopText2, Strings::shopText2);
}

// The shop's scroll view stretches to the screen's height in design units (the panel scales
// with the width), and its content keeps the design's 1280 rows centred in it, so the first
// row sits under the top buttons and the wheel stays reachable on any phone shape.
void UI::layOutShop(int h) {
  if (!shopView) return;
  const float scale = shopPanel ? shopPanel->transform().lossyScale().y : 1.0f;
  const int designHeight = static_cast<int>(static_cast<float>(h) / (scale > 0 ? scale : 1.0f));
  const int extra = designHeight - 1280;
  if (auto* layout = shopView->getComponent<VerticalLayout>()) {
    // Truncated towards zero: a screen one unit short of the design gets no inset; a shorter
    // one none either (the rows would go above the view).
    layout->top = std::max(0.0f, static_cast<float>(static_cast<int>(extra * 0.5)));
    layout->apply();
  }
  shopView->transform().setSize({720, static_cast<float>(extra + 2400)});
  if (ScrollView* s = scrollerOf(shopView)) {
    GameObject& view = s->gameObject();
    view.transform().setSize({720, static_cast<float>(std::max(1280, designHeight))});
  }
}

void UI::showFreeSpin() {
  show(freeSpinIcon, true);
}

void UI::openFreeSpin() {
  show(freeSpinIcon, false);
  openShop();
  if (ScrollView* s = scrollerOf(shopView)) s->verticalNormalizedPosition = 0;
}

void UI::closeShopPanel() {
  clickSound();
  show(shopPanel, false);
}

void UI::openShopFromCounter() {
  openShop();
}

// ---- profile ----

void UI::openProfile() {
  clickSound();
  show(menuPanel, false);
  show(profilePanel, true);
  if (auto* profile = scene().findComponent<UserProfile>()) profile->setProfile();
  setProfileLang();
}

void UI::closeProfile() {
  clickSound();
  show(profilePanel, false);
  show(menuPanel, true);
}

// ---- rate, gem video, leaderboard info ----

void UI::openRatePanel() {
  show(ratePanel, true);
}

void UI::closeRatePanel() {
  clickSound();
  show(ratePanel, false);
}

void UI::openGemAdPanel() {
  clickSound();
  show(gemAdPanel, true);
}

void UI::closeGemAdPanel() {
  clickSound();
  show(gemAdPanel, false);
}

void UI::openInfoPanel() {
  clickSound();
  setText(lbInfoText, Strings::lbInfoText);
  show(infoPanel, true);
}

void UI::closeInfoPanel() {
  clickSound();
  show(infoPanel, false);
}

// ---- cash-out and earn more ----

void UI::openCashOutDialog() {
  clickSound();
  Log::info("Opening CashOut Dialog");
  show(cashOutPanel, true);
  setText(withdrwlText1, Strings::withdrwlText1);
  setText(withdrwlText2, Strings::withdrwlText2);
  setText(withdrwlText3, Strings::withdrwlText3);
}

void UI::openCashOutFromCounter() {
  if (signedOut()) {
    clickSound();
    showMessage(Strings::signInText2);
    return;
  }
  openCashOutDialog();
}

void UI::closeCashOutDialog() {
  clickSound();
  show(cashOutPanel, false);
  show(earnCashPanel, true);
  setText(ernMoreText, Strings::ernMoreText);
  setText(invFriendsText, Strings::invFriendsText);
  setText(earnBackText, Strings::backText);
}

void UI::closeEarnCashPanel() {
  clickSound();
  show(earnCashPanel, false);
}

// ---- referral dialog ----

void UI::openInvitePanel() {
  clickSound();
  show(invitePanel, true);
  setText(invText2, Strings::invText2);
}

void UI::closeInvitePanel() {
  clickSound();
  show(invitePanel, false);
  if (FBHolder::bonused) return;
  GameCode* game = GameCode::game;
  if (!game) return;  // nothing to pay it through: it stays due
  game->giveCash(300, " for registeration bonus");
  GameCode::awardClaim = {"registration"};  // once per account, on the backend
  FBHolder::bonused = true;
}

// ---- tournament message bar ----

void UI::closeBottomPanel() {
  clickSound();
  show(BottomPanel, false);
  if (BottomPanelButton && BottomPanelButton->text != "OK") openPlayerList();
}

void UI::openPlayerList() {
  clickSound();
  setText(royalListHeader,
          "Tournament '" + RoyalRumbleScript::selectedTournament.tournamentName + "'");
  show(royalListPanel, true);
  if (GameCode* game = GameCode::game) game->resetLeaderboard();
  doneLoading = false;
  show(loaderPanel, true);
  if (RoyalRumbleScript* browser = RoyalRumbleScript::instance()) browser->retreivePlayerList();
}

void UI::openStandings() {
  show(confirmPanel, false);
  show(BottomPanel, false);
  openPlayerList();
}

void UI::showBarStandings(bool shown) {
  GameObject* standings = scene().find("BottomPanelStandings");
  GameObject* close = scene().find("BottomPanelClose");
  if (!standings || !close) return;
  standings->setActive(shown);
  Vec3 p = close->transform().localPosition();
  close->transform().setLocalPosition({shown ? -170.0f : 0.0f, p.y, p.z});
}

void UI::closeRoyalList() {
  clickSound();
  show(royalListPanel, false);
}

// ---- history and friends ----

void UI::openHistory() {
  clickSound();
  doneLoading = false;
  show(loaderPanel, true);
  startRoutine(loadHistory(this));
}

void UI::closeHistory() {
  clickSound();
  if (GameCode* game = GameCode::game) game->resetHistory();
  show(historyPanel, false);
}

void UI::openFriendsList() {
  clickSound();
  show(earnCashPanel, false);
  show(friendsPanel, true);
  setText(invText, Strings::invText);
  setText(refIDText, FBHolder::refID);
  startRoutine(loadInvites());
}

void UI::closeFriendsList() {
  clickSound();
  show(friendsPanel, false);
}

void UI::setHistoryData() {
  Multiplayer::transactionReady = false;
  GameCode* game = GameCode::game;
  if (!game || !historyPanel || !historyPanel->activeInHierarchy() ||
      !GameCode::historyItems.empty() || !historyChild)
    return;
  size_t rows = 0;
  {
    std::lock_guard lock(Multiplayer::listsMutex);
    rows = Multiplayer::transactions.size();
  }
  GameObject* parent = scene().findWithTag("HistoryView");
  for (size_t i = 0; i < rows; ++i) scene().instantiate(*historyChild, {0, 0, 0}, parent);
}

void UI::setInvitesData() {
  if (!Multiplayer::inviteReady || !friendsPanel || !friendsPanel->activeInHierarchy() ||
      !GameCode::inviteItems.empty() || !inviteChild)
    return;
  Multiplayer::inviteReady = false;
  Log::info("Setting Invites data");
  size_t rows = 0;
  {
    std::lock_guard lock(Multiplayer::listsMutex);
    rows = Multiplayer::invites.size();
  }
  // Made in one step, so the rows start in order and row n shows entry n.
  GameObject* parent = scene().findWithTag("InvitesView");
  for (size_t i = 0; i < rows; ++i) scene().instantiate(*inviteChild, {0, 0, 0}, parent);
  Log::info(std::to_string(rows) + " Invites on the list");
}

std::string UI::invitationText(const std::string& code) {
  return "Hey, So I just recently started playing this fun addictive game called Pobo!\nAnd "
         "guess what? You can earn money \U0001F4B8 daily just by playing the game for "
         "FREE!\nYou should check it out. Use my code '" +
         code + "' to get rewards.\n\n" + AppLinks::get().storePage();
}

void UI::inviteFriend() {
  ShareSheet::share(
      {"You gotta play this game!", invitationText(FBHolder::refID), "Invite friends...", ""});
}

namespace {
Routine shareScoreShot() {
  co_await nextFrame();  // the picture of the frame now on the screen
  ScreenCapture::captureScreenshot("pobo_highscore.png");
  co_await waitSeconds(0.5f);  // the file is written
  ShareSheet::share({"Fam! I challenge you to beat my high score in Pobo",
                     "Fam! I challenge you to beat my high score in Pobo\nDownload Pobo from "
                     "the link below.\n\n" +
                         AppLinks::get().storePage(),
                     "Share your score with friends...",
                     ScreenCapture::persistentDataPath() + "/pobo_highscore.png"});
}
}  // namespace

void UI::shareScore() {
  clickSound();
  startRoutine(shareScoreShot());
}

}  // namespace pobo
