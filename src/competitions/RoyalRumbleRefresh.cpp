// What keeps the tournament browser with the backend: the name search as the player types,
// the backend's later pages, and the selected tournament's standings (its row, the player
// list and a tournament game's result).
#include <algorithm>
#include <string>

#include "competitions/PaginationScript.h"
#include "competitions/RoyalChild.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/InputField.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// How long the typing rests before the list is searched again.
constexpr float kTypingRest = 0.6f;

// A caption with its "{0}" and "{1}" filled in.
std::string filled(std::string caption, const std::string& a, const std::string& b = "") {
  // Replaces the first occurrence of each mark, three characters long; a caption without a mark
  // stays as it is. "{0} of {1}" with 3 and 12 becomes "3 of 12".
  for (auto [mark, value] : {std::pair{"{0}", &a}, std::pair{"{1}", &b}})
    if (size_t at = caption.find(mark); at != std::string::npos) caption.replace(at, 3, *value);
  return caption;
}

}  // namespace

// Cuts blanks at both ends and keeps inner ones: for "  cup " a is 2 and the last letter is at 4,
// so three characters are taken. Blanks alone give "".
std::string RoyalRumbleScript::trimmedName(const std::string& typed) {
  const size_t a = typed.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return typed.substr(a, typed.find_last_not_of(" \t\r\n") - a + 1);
}

void RoyalRumbleScript::update() {
  if (!searchField || !tournamentPanel || !tournamentPanel->activeInHierarchy()) return;
  const float now = Time::time();
  // Each change restarts the rest period, so a search waits until the text has stood still for
  // kTypingRest.
  if (searchField->text != typed_) {
    typed_ = searchField->text;
    typedAt_ = now;
    return;
  }
  // displayTournaments() stores the trimmed name in searchedName, which makes this test stop a
  // second search on the next frame. Added outer blanks start none either.
  if (now - typedAt_ < kTypingRest || trimmedName(typed_) == searchedName) return;
  Log::info("Searching tournaments named like '" + trimmedName(typed_) + "'");
  displayTournaments();
}

// backendPage moves on only when an answer succeeds, so after a failed fetch the same page is
// asked for again.
void RoyalRumbleScript::fetchNextPage() {
  Log::info("Fetching tournaments page " + std::to_string(backendPage + 1));
  retreiveTournamentData(backendPage + 1);
}

// The follow-up is stored first and taken by GetPlayersInAMatchCallback when the answer comes.
void RoyalRumbleScript::refreshStandings(AfterStandings then) {
  afterStandings_ = then;
  retreivePlayerList();
}

void RoyalRumbleScript::afterSubmission() {
  refreshStandings(AfterStandings::ShowResult);
}

// A tournament is held as separate copies in the full list, the current page and its row. All are
// replaced by id, so that paging or clicking does not bring back old values.
void RoyalRumbleScript::applyToRows(const Tournament& t) {
  for (std::vector<Tournament>* list : {&tournaments, &currentPage})
    for (Tournament& listed : *list)
      if (listed.id == t.id) listed = t;
  if (GameCode* game = GameCode::game)
    for (const ObjRef& ref : game->tournamentItems)
      if (GameObject* row = ref.get())
        if (auto* child = row->getComponent<RoyalChild>(); child && child->tournament.id == t.id) {
          child->tournament = t;
          child->showTournament();
        }
}

// The place line appears only once this player has a score; the pool and the time left are always
// there.
std::string RoyalRumbleScript::standingText() const {
  const Tournament& t = selectedTournament;
  std::string out;
  for (size_t i = 0; i < standings.size(); ++i)
    if (standings[i].me && standings[i].scored)
      out = filled(Strings::placeOfText, std::to_string(standings[i].position),
                   std::to_string(standings.size())) +
            "\n";
  // Widened before multiplying, so the product is 64-bit: 12 players at a fee of 50000 hundredths
  // give 12 * 500 = 6000.
  const int64_t pool = static_cast<int64_t>(t.totalPlayers) * (t.entryFee / 100);
  out += filled(Strings::poolText, UI::getNaira(static_cast<double>(pool))) + "\n";
  out += filled(Strings::endsInText, RoyalChild::GetRemainingTime(t.startTime));
  return out;
}

}  // namespace pobo
