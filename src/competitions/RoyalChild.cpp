/*
 * Binds one entry of RoyalRumbleScript::currentPage to a visible row and answers its button.
 * start() picks the entry by counting GameCode.tournamentItems and then adds the row there, so
 * rows have to start in page order. From then on the row draws from its own copy of the
 * tournament: showTournament() draws all of it, update() the time left and the star. A click fills
 * the bottom bar for an ended or played tournament, or else passes the row's index to the browser,
 * which asks about joining or starting.
 */
#include "competitions/RoyalChild.h"

#include <cstdio>

#include "account/Multiplayer.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/time/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {

// Each early return leaves live_ false, so update() does not touch the part pointers, which are
// still null then.
void RoyalChild::start() {
  GameObject* list = gameObject().parent();
  GameCode* game = GameCode::game;
  if (!list || list->tag != "RoyalView" || !game) return;
  if (gameObject().destroyPending()) return;  // a page left in the frame it was made
  const auto n = game->tournamentItems.size();
  if (n >= RoyalRumbleScript::currentPage.size()) return;
  GameObject& row = gameObject();
  indexText = requiredPart<Text>(row, "indexText");
  name = requiredPart<Text>(row, "name");
  players = requiredPart<Text>(row, "players");
  entryFee = requiredPart<Text>(row, "entryFee");
  prize = requiredPart<Text>(row, "prize");
  timeLeft = requiredPart<Text>(row, "timeLeft");
  select = requiredPart<Button>(row, "select");
  star = requiredPart<RawImage>(row, "star");

  index = static_cast<int32_t>(n);
  tournament = RoyalRumbleScript::currentPage[n];
  // Numbering runs on across pages: with startIndex 10, the row at index 0 shows "11.".
  indexText->text = std::to_string(index + RoyalRumbleScript::startIndex + 1) + ".";
  showTournament();
  game->tournamentItems.push_back(row.ref());
  const int i = index;
  select->addListener([this, i] { selectMatch(i); });
  live_ = true;
}

void RoyalChild::showTournament() {
  name->text = tournament.tournamentName;
  players->text = std::to_string(tournament.totalPlayers) + "/" +
                  std::to_string(tournament.playerLimit) + " Players";
  entryFee->text = "Entry Fee : " + UI::getNaira(static_cast<double>(tournament.entryFee / 100));
  prize->text = UI::getNaira(static_cast<double>(tournament.getPrize()));
  timeLeft->text = GetRemainingTime(tournament.startTime);
  star->texture = DetermineBackgroundPanelColor(tournament);
}

void RoyalChild::update() {
  if (!live_) return;
  timeLeft->text = GetRemainingTime(tournament.startTime);
  star->texture = DetermineBackgroundPanelColor(tournament);
}

// Works in whole seconds. One hour after the start r is 169200, shown as "47 hours"; 86399 gives
// "23:59:59", 3661 gives "01:01:01", and a start of 0 or a passed end gives zeros.
std::string RoyalChild::GetRemainingTime(int64_t start) {
  if (start <= 0) return "00:00:00";
  const int64_t end = start / 1000 + 48 * 3600;
  const int64_t r = end - Clock::utcMillis() / 1000;
  if (r < 0) return "00:00:00";
  if (r > 86399) return std::to_string(r / 3600) + " hours";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(r / 3600),
                static_cast<int>(r / 60 % 60), static_cast<int>(r % 60));
  return buf;
}

// Started or played is tested first, so a joined tournament loses its "star" once it starts.
std::string RoyalChild::DetermineBackgroundPanelColor(const Tournament& t) {
  if (t.hasStarted || t.hasFinished) return "star2";
  if (t.registered) return "star";
  return "blank";
}

void RoyalChild::selectMatch(int) {
  UI* ui = Multiplayer::ui;
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Button);
  RoyalRumbleScript::selectedTournament = tournament;
  auto bar = [ui](const std::string& text, const std::string& button) {
    if (!ui) return;
    if (ui->BottomPanelText) ui->BottomPanelText->text = text;
    if (ui->BottomPanelButton) ui->BottomPanelButton->text = button;
    ui->showBarStandings(button == "OK");  // while results are awaited: the standings so far
    if (ui->BottomPanel) ui->BottomPanel->setActive(true);
  };
  // matchEnded is tested before hasFinished because a tournament can be both, and then the results
  // are offered instead of the wait.
  if (tournament.matchEnded) {
    Log::info("Match has Ended");
    bar("Match has Ended", "View Results");
  } else if (tournament.hasFinished) {
    Log::info("Tournament has been Played");
    bar("Awaiting Results in " + GetRemainingTime(tournament.startTime), "OK");
  } else {
    if (RoyalRumbleScript* browser = RoyalRumbleScript::instance())
      browser->OnTournamentClicked(index);
  }
}

}  // namespace pobo
