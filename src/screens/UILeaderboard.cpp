// The leaderboard screen of the screen controller: opening a board, the board switch, and the
// once-a-second row builders; the money formatter.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/time/Clock.h"
#include "platform/time/Time.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayout.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// Opening a board chooses a ranking, raises the loader and asks Multiplayer for its entries. The
// row builders are separate steps that make rows only when their panel is visible and
// GameCode::leaderboardItems is empty. That list gates both the ranking and the tournament player
// list, so it must be emptied before either is built again.
void setText(Text* t, const std::string& value) {
  if (t) t->text = value;
}

// The rows' left inset: the screen width over 2.12, cut to whole pixels, in the list's own
// (scaled) units.
void setListInset(GameObject* list) {
  if (!list) return;
  auto* layout = list->getComponent<VerticalLayout>();
  if (!layout) return;
  // On a 1080 pixel wide screen, 1080 / 2.12 is 509.4, cut to 509; at a scale of 1.5 the inset is
  // about 339.3. A scale of zero or less counts as 1.
  const float pixels =
      static_cast<float>(static_cast<int>(static_cast<float>(Screen::width()) / 2.12f));
  const float scale = list->transform().lossyScale().x;
  layout->left = pixels / (scale > 0 ? scale : 1.0f);
}

}  // namespace

std::string UI::getNaira(double amount) {
  if (!std::isfinite(amount)) return "0";
  char buf[64];
  // At most 15 significant digits, so a product such as 100 x 1.1 reads as 110.
  std::snprintf(buf, sizeof buf, "%.15g", amount);
  amount = std::strtod(buf, nullptr);
  std::string t;
  // Below 1e18 a whole amount fits a long long, so the cast is defined.
  if (std::floor(amount) == amount && std::fabs(amount) < 1e18) {
    t = std::to_string(static_cast<long long>(amount));
  } else {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed);
    // to_chars fails when the plain decimal form is longer than buf; to_string then supplies the
    // text.
    t = ec == std::errc{} ? std::string(buf, end) : std::to_string(amount);
  }
  // Separators go into the whole part only, every three digits.
  size_t begin = t[0] == '-' ? 1 : 0;
  size_t point = std::min(t.find('.'), t.size());
  // Works from the right, so insertions leave the remaining positions valid: 1234567.5 becomes
  // 1234,567.5 and then 1,234,567.5. Counting from after the minus sign keeps -123 from turning
  // into -,123.
  for (size_t at = point; at > begin + 3; at -= 3) t.insert(at - 3, ",");
  return t;
}

// Hours are rounded up: 22:10 gives 2 hours, while 23:45 gives 15 minutes.
std::string UI::timeLeftText(int boardDay, int utcDay, int utcHour, int utcMinute) {
  if (boardDay != utcDay) return "ENDED";
  if (utcHour == 23) return std::to_string(60 - utcMinute) + Strings::lbMinsLeft;
  return std::to_string(24 - utcHour) + Strings::lbHrsLeft;
}

void UI::displayLeaderBoard(int x) {
  clickSound();
  menuPanel->setActive(false);
  closeLBSwitchPanel();
  lbPanel->setActive(true);
  if (GameCode::game) GameCode::game->resetLeaderboard();
  doneLoading = false;
  infoButton->setActive(false);
  loaderPanel->setActive(true);

  // Top scores is the fallback: it stays chosen for any other x, and when the FBHolder flag of the
  // wanted board is not set.
  Multiplayer::thisLeaderboard = Multiplayer::Leaderboard::Top_Scores;
  setText(lbText, Strings::lbText2);
  setText(lbText2, "");
  setText(backText1LB, Strings::backText);
  if (x == 4 && FBHolder::isCash) {
    Multiplayer::thisLeaderboard = Multiplayer::Leaderboard::Top_Cashouts;
    setText(lbText, Strings::lbText3);
  } else if (x == 3 && FBHolder::isGem) {
    Multiplayer::thisLeaderboard = Multiplayer::Leaderboard::Yesterdays_Gems;
    setText(lbText, Strings::lbText4);
  } else if (x == 2 && FBHolder::isGem) {
    Multiplayer::thisLeaderboard = Multiplayer::Leaderboard::Todays_Gems;
    setText(lbText, Strings::menuText3);
    infoButton->setActive(true);
    DateTime now = Clock::utcNow();
    setText(lbText2, timeLeftText(FBHolder::curDay, now.day, now.hour, now.minute));
  }
  if (GameCode::mp) GameCode::mp->retreiveLeaderboardData();
}

void UI::openLBSwitchPanel() {
  lbSwitchPanel->setActive(true);
  switch1->setActive(FBHolder::isGem);
  switch2->setActive(FBHolder::isCash);
  setText(lbSwitchText1, Strings::menuText3);
  setText(lbSwitchText2, Strings::lbText2);
  setText(lbSwitchText3, Strings::lbText3);
}

void UI::closeLBSwitchPanel() {
  lbSwitchPanel->setActive(false);
}

void UI::setLeaderBoardData() {
  setRoyalLeaderBoardData();
  setListInset(listView);
  GameCode* game = GameCode::game;
  // The ready flag stays up while the panel is hidden or old rows remain, so a later call can
  // still build the list.
  if (!game || !lbPanel || !lbPanel->activeInHierarchy() || !Multiplayer::leaderboardReady ||
      !game->leaderboardItems.empty())
    return;
  Multiplayer::leaderboardReady = false;
  Log::info("Setting Leaderboard data");
  size_t rows = 0;
  {
    // Sorting and trimming change the shared list itself, so both happen under its mutex; only the
    // count leaves the lock. Equal scores keep their existing order.
    std::lock_guard lock(Multiplayer::usersMutex);
    auto& users = Multiplayer::users;
    std::stable_sort(users.begin(), users.end(),
                     [](const User& a, const User& b) { return a.score > b.score; });
    if (Multiplayer::thisLeaderboard == Multiplayer::Leaderboard::Top_Cashouts && users.size() > 25)
      users.erase(users.begin() + 25, users.end());
    rows = users.size();
  }
  GameObject* parent = scene().findWithTag("ListView");
  for (size_t i = 0; i < rows; ++i) scene().instantiate(*listViewChild, {0, 0, 0}, parent);
}

void UI::setRoyalLeaderBoardData() {
  if (!royalListView) return;
  setListInset(royalListView);
  GameCode* game = GameCode::game;
  // There is no ready flag here: an open panel, a filled player list and no existing rows are
  // enough to build.
  if (!game || !royalListPanel || !royalListPanel->activeInHierarchy() ||
      !game->leaderboardItems.empty() || RoyalRumbleScript::players.empty())
    return;
  Log::info("Setting Royal Rumble Player List data");
  GameObject* parent = scene().findWithTag("RoyalList");
  for (size_t i = 0; i < RoyalRumbleScript::players.size(); ++i)
    scene().instantiate(*listViewChild, {0, 0, 0}, parent);
}

}  // namespace pobo
