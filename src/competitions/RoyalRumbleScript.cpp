/*
 * Runs the tournament browser: it searches the backend, splits the answers into local pages, and
 * handles filtering, creating, joining and starting a tournament. displayTournaments() empties
 * everything and asks for backend page 0; the answer fills tournaments, repage() counts the pages,
 * and goToPage() copies one slice into currentPage, from which the rows draw. Requests run as
 * routines whose callbacks change the shared state, so a serial number decides which search answer
 * counts. Joining, starting and the player list work on selectedTournament, and a fresh player
 * list is written back to the rows.
 */
#include "competitions/RoyalRumbleScript.h"

#include <algorithm>
#include <utility>

#include "account/Multiplayer.h"
#include "competitions/HttpUtil.h"
#include "competitions/PaginationScript.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// Throws when the object has no Text, so a wrongly wired scene fails while it is configured and
// not at the first use of the label.
Text* textOf(const ComponentConfig& cfg, const char* key) {
  GameObject* o = cfg.ref(key);
  Text* t = o->getComponent<Text>();
  if (!t) throw SceneError(std::string("RoyalRumbleScript: '") + key + "' is not a text");
  return t;
}

void setText(Text* t, const std::string& s) {
  if (t) t->text = s;
}

void buttonSound() {
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Button);
}

// A table value or player count of 0 means unlimited.
int64_t countForFilter(int64_t n) {
  return n == 0 ? 1000 : n;
}

}  // namespace

void RoyalRumbleScript::configure(const ComponentConfig& cfg) {
  filterPanel = cfg.ref("filterPanel");
  filterDialog = cfg.ref("filterDialog");
  TournamentChild = cfg.ref("TournamentChild");
  paginationPanel = cfg.ref("paginationPanel");
  listView = cfg.ref("listView");
  tournamentPanel = cfg.ref("tournamentPanel");
  minEFText = textOf(cfg, "minEFText");
  maxEFText = textOf(cfg, "maxEFText");
  minPText = textOf(cfg, "minPText");
  maxPText = textOf(cfg, "maxPText");
  // Needs paginationPanel from above. The result is checked here because repage() and the search
  // callback use it without a test.
  pagination = paginationPanel->getComponent<PaginationScript>();
  if (!pagination)
    throw SceneError("RoyalRumbleScript: the paginationPanel has no PaginationScript");
  newTournamentPanel = cfg.ref("newTournamentPanel");
  newTournamentDialog = cfg.ref("newTournamentDialog");
  nameText = cfg.ref("nameText")->getComponent<InputField>();
  if (!nameText) throw SceneError("RoyalRumbleScript: 'nameText' is not an input field");
  entryFeeText = textOf(cfg, "entryFeeText");
  maxPlayersText = textOf(cfg, "maxPlayersText");
  balanceText = textOf(cfg, "balanceText");
  searchField = cfg.ref("searchField")->getComponent<InputField>();
  if (!searchField) throw SceneError("RoyalRumbleScript: 'searchField' is not an input field");
}

// Looks the component up in the game's scene on each call, so no pointer is kept here; without a
// game the answer is null.
RoyalRumbleScript* RoyalRumbleScript::instance() {
  if (GameCode* game = GameCode::game) return game->scene().findComponent<RoyalRumbleScript>();
  return nullptr;
}

// Starts unfiltered, so bounds chosen earlier do not narrow the first list.
void RoyalRumbleScript::Initialize() {
  isFilter = false;
  displayTournaments();
  retrieveBalance();
}

// Starts the list over from backend page 0. Rows, page and list are emptied at once, so nothing of
// the former search stays on screen while the answer is awaited.
void RoyalRumbleScript::displayTournaments() {
  tournaments.clear();
  Log::info("Clear Tournaments");
  clearRows();
  currentPage.clear();
  backendPage = 0;
  backendHasMore = false;
  // Fixed here for the whole search: later backend pages send the same name, and update() compares
  // the typed text with it.
  searchedName = searchField ? trimmedName(searchField->text) : "";
  retreiveTournamentData(0);
}

// Asks for one backend page under the current name and filter. The answer is added to tournaments,
// so a new search has to come through displayTournaments(), which empties the list first.
void RoyalRumbleScript::retreiveTournamentData(int page) {
  UI::doneLoading = false;
  if (UI* ui = Multiplayer::ui)
    if (ui->loaderPanel) ui->loaderPanel->setActive(true);
  RoyalRumbleSearchRequest request;
  // The name part is read whether or not the filter dialog was used.
  request.competitionName = searchedName;
  // The indexes point into the entryFees and Players tables; the values found there are sent as
  // they stand, fees in whole units.
  if (isFilter) {
    request.minimumAmount = entryFees[static_cast<size_t>(minEFIndex)];
    request.maximumAmount = entryFees[static_cast<size_t>(maxEFIndex)];
    request.minimumPlayers = Players[static_cast<size_t>(minPIndex)];
    request.maximumPlayers = Players[static_cast<size_t>(maxPIndex)];
    request.sortField = "";
    request.ascending = true;
    request.filter = true;
  }
  // A search started later (creation refreshes twice) replaces this one: its answer is
  // dropped, or both would append their tournaments to the list.
  const int serial = ++searchSerial_;
  fetching_ = true;
  startRoutine(HttpUtil::Post(HttpUtil::royalRumbleSearch + "/" + std::to_string(page),
                              request.toJson(), [this, serial](const FinishedRequest& r) {
                                // fetching_ is left set here, because the newer request that
                                // raised the serial is the one it now stands for.
                                if (serial != searchSerial_) {
                                  Log::info("Dropping the answer of a replaced search");
                                  return;
                                }
                                // Cleared before the callback, which rebuilds the pages: showing
                                // the last one may start the next fetch, and that fetch must find
                                // the flag down and leave it up.
                                fetching_ = false;
                                getRoyalRumbleMatchesCallback(r);
                              }));
}

// Page 0 opens the list at its first page, while a later page keeps the player on the page being
// looked at. On failure the list and backendPage stay as they were.
void RoyalRumbleScript::getRoyalRumbleMatchesCallback(const FinishedRequest& request) {
  const auto answer = parseResponse<RoyalRumbleSearchResponse>(request);
  Log::info("------------------------------------");
  Log::info(bodyForLog(request.text()));
  if (answer.ok()) {
    // A later page adds to the list; one listed already (a newer tournament pushed it down a
    // page) is not listed twice.
    for (const auto& m : answer.content)
      if (std::none_of(tournaments.begin(), tournaments.end(),
                       [&](const Tournament& t) { return t.id == m.id; }))
        tournaments.emplace_back(m.id, m.name, m.numberOfCompetitors, m.competitorLimit, m.entryFee,
                                 m.registered, m.startTime, m.hasStarted, m.hasFinished,
                                 m.matchEnded);
    // Both are set before the pages are rebuilt, since goToPage() reads backendHasMore and
    // fetchNextPage() counts on from backendPage.
    backendPage = answer.number;
    backendHasMore = answer.hasNext;
    if (answer.number == 0)
      sortPages(static_cast<int>(tournaments.size()));
    else
      repage(static_cast<int>(tournaments.size()), pagination->curPage);
    Log::info("getRoyalRumbleMatchesCallback: amount of tournaments: " +
              std::to_string(answer.content.size()));
  } else {
    Log::info("getRoyalRumbleMatchesCallback : the error message: " + answer.message);
  }
  UI::doneLoading = true;
}

void RoyalRumbleScript::sortPages(int n) {
  repage(n, 1);
}

// Rounds up to whole pages: with pageMax 10, 23 tournaments make 3 pages and 20 make 2. An empty
// list still counts as one page, which also keeps the upper bound of the clamp from falling below
// 1.
void RoyalRumbleScript::repage(int n, int keep) {
  if (n > pageMax)
    totalPages = n / pageMax + (n % pageMax != 0 ? 1 : 0);
  else
    totalPages = 1;
  paginationPanel->setActive(true);
  pagination->sort(std::clamp(keep, 1, totalPages), totalPages);
}

// RoyalChild::start() chooses its entry by the number of rows already listed, so the old rows have
// to be gone before a new page is built.
void RoyalRumbleScript::clearRows() {
  if (GameCode* game = GameCode::game) game->resetTournmentData();
  // Rows made this frame have not started, so the list of rows does not hold them yet: two
  // page moves in one frame would leave the first page's rows under the second.
  if (GameObject* parent = scene().findWithTag("RoyalView"))
    for (auto& row : parent->children())
      if (!row->destroyPending()) scene().destroy(row.get());
}

// Copies one slice of the list: page 3 starts at index 20 and, with 23 tournaments, holds entries
// 20 to 22. The rows also use startIndex for their numbers.
void RoyalRumbleScript::goToPage(int page) {
  clearRows();
  currentPage.clear();
  startIndex = (page - 1) * pageMax;
  for (int i = startIndex; i < startIndex + pageMax && i < static_cast<int>(tournaments.size());
       ++i)
    if (i >= 0) currentPage.push_back(tournaments[static_cast<size_t>(i)]);
  showPage();
  // The last local page: the backend's next page, so that every tournament can be reached.
  if (page >= totalPages && backendHasMore && !fetching_) fetchNextPage();
}

// Both ranges include their ends. With player bounds of 10 and 0, the 0 is read as 1000, so a
// tournament of 25 players passes.
bool RoyalRumbleScript::passesFilter(const Tournament& t) const {
  const int64_t count = countForFilter(t.totalPlayers);
  // The fee is held in hundredths and the table in whole units, so 50000 is compared as 500.
  const int64_t fee = t.entryFee / 100;
  return countForFilter(Players[static_cast<size_t>(minPIndex)]) <= count &&
         count <= countForFilter(Players[static_cast<size_t>(maxPIndex)]) &&
         entryFees[static_cast<size_t>(minEFIndex)] <= fee &&
         fee <= entryFees[static_cast<size_t>(maxEFIndex)];
}

// Filtering comes before the rows are made, because each row takes currentPage at its own
// position. Only the page's copy shrinks, so a filtered page can show fewer than pageMax rows
// while tournaments stays whole.
void RoyalRumbleScript::showPage() {
  if (isFilter)
    std::erase_if(currentPage, [this](const Tournament& t) { return !passesFilter(t); });
  GameObject* parent = scene().findWithTag("RoyalView");
  for (size_t i = 0; i < currentPage.size(); ++i)
    scene().instantiate(*TournamentChild, {0, 0, 0}, parent);
  UI::doneLoading = true;
}

std::string RoyalRumbleScript::playerCountText(int32_t count) {
  return count == 0 ? "00" : std::to_string(count);
}

void RoyalRumbleScript::showBounds() {
  setText(minEFText, UI::getNaira(static_cast<double>(entryFees[static_cast<size_t>(minEFIndex)])));
  setText(maxEFText, UI::getNaira(static_cast<double>(entryFees[static_cast<size_t>(maxEFIndex)])));
  setText(minPText, playerCountText(Players[static_cast<size_t>(minPIndex)]));
  setText(maxPText, playerCountText(Players[static_cast<size_t>(maxPIndex)]));
}

// Each opening starts from the same bounds and not from the last choice. These are table
// positions, not amounts: index 8 needs at least nine entries in entryFees.
void RoyalRumbleScript::openFilterDialog() {
  buttonSound();
  minEFIndex = 0;
  maxEFIndex = 8;
  minPIndex = 1;
  maxPIndex = 0;
  showBounds();
  resizeDialog(filterDialog);
  filterPanel->setActive(true);
}

void RoyalRumbleScript::filter() {
  buttonSound();
  // Set before the search, which reads it while building the request.
  isFilter = true;
  displayTournaments();
  filterPanel->setActive(false);
}

void RoyalRumbleScript::closeFilterDialog() {
  buttonSound();
  filterPanel->setActive(false);
}

// Shared by the arrow buttons of both dialogs. The index stops at the ends of its table, so a step
// down from 0 stays at 0, and `show` redraws the labels of the dialog it belongs to.
void RoyalRumbleScript::step(int32_t& index, int delta, int32_t size,
                             void (RoyalRumbleScript::*show)()) {
  buttonSound();
  index = std::clamp(index + delta, 0, size - 1);
  (this->*show)();
}

void RoyalRumbleScript::increaseMinEF() {
  step(minEFIndex, 1, entryFees.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::decreaseMinEF() {
  step(minEFIndex, -1, entryFees.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::increaseMaxEF() {
  step(maxEFIndex, 1, entryFees.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::decreaseMaxEF() {
  step(maxEFIndex, -1, entryFees.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::increaseMinP() {
  step(minPIndex, 1, Players.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::decreaseMinP() {
  step(minPIndex, -1, Players.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::increaseMaxP() {
  step(maxPIndex, 1, Players.size(), &RoyalRumbleScript::showBounds);
}
void RoyalRumbleScript::decreaseMaxP() {
  step(maxPIndex, -1, Players.size(), &RoyalRumbleScript::showBounds);
}

// Centres a 720 by 1280 layout on the screen. At 1080 by 1920, x is 180 and y is 320, giving
// offsets (241, 787) and (-234, -673); the screen less these margins is 605 by 460, whatever its
// size.
void RoyalRumbleScript::resizeDialog(GameObject* dialog) {
  if (!dialog) return;
  const float w = static_cast<float>(Screen::width());
  const float h = static_cast<float>(Screen::height());
  const float x = (w - 720) * 0.5f;
  const float y = (h - 1280) * 0.5f;
  dialog->transform().setOffsets({x + 61, y + 467}, {-(x + 54), -(y + 353)});
}

// ---- creation dialog ----

void RoyalRumbleScript::showCreationValues() {
  setText(entryFeeText,
          UI::getNaira(static_cast<double>(entryFees[static_cast<size_t>(entryFeeIndex)])));
  setText(maxPlayersText, playerCountText(Players[static_cast<size_t>(maxPlayersIndex)]));
}

// Fee and player limit go back to the first table entries at each opening. An empty hint leaves
// the field's placeholder unchanged.
void RoyalRumbleScript::openNewTournamentDialog() {
  buttonSound();
  entryFeeIndex = 0;
  maxPlayersIndex = 0;
  showCreationValues();
  if (nameText && !Strings::tournamentNameHint.empty())
    nameText->placeholder = Strings::tournamentNameHint;
  resizeDialog(newTournamentDialog);
  newTournamentPanel->setActive(true);
}

void RoyalRumbleScript::closeNewTournamentDialog() {
  buttonSound();
  newTournamentPanel->setActive(false);
}

void RoyalRumbleScript::increaseEntryFee() {
  step(entryFeeIndex, 1, entryFees.size(), &RoyalRumbleScript::showCreationValues);
}
void RoyalRumbleScript::decreaseEntryFee() {
  step(entryFeeIndex, -1, entryFees.size(), &RoyalRumbleScript::showCreationValues);
}
void RoyalRumbleScript::increaseMaxPlayers() {
  step(maxPlayersIndex, 1, Players.size(), &RoyalRumbleScript::showCreationValues);
}
void RoyalRumbleScript::decreaseMaxPlayers() {
  step(maxPlayersIndex, -1, Players.size(), &RoyalRumbleScript::showCreationValues);
}

// Builds the request from the dialog's present state. A name of blanks alone gets the default;
// other names are sent as typed, outer blanks included.
MatchCreationRequest RoyalRumbleScript::creationRequest() const {
  MatchCreationRequest request;
  const std::string typed = nameText ? nameText->text : "";
  const bool blank = typed.find_first_not_of(" \t\r\n") == std::string::npos;
  request.matchName = blank ? "New Tournament" : typed;
  // The backend's fees are in hundredths: a table value of 500 is sent as 50000.
  request.entryFee = entryFees[static_cast<size_t>(entryFeeIndex)] * 100;
  request.matchType = "RoyalRumble";
  const int32_t limit = Players[static_cast<size_t>(maxPlayersIndex)];
  // Unlimited is sent as the backend's largest limit.
  request.maxPlayers = limit < 2 ? 100 : limit;
  return request;
}

// The list is refreshed at once and again when the backend confirms, since the first search may be
// answered before the tournament exists.
void RoyalRumbleScript::createTournament() {
  buttonSound();
  const MatchCreationRequest request = creationRequest();
  startRoutine(
      HttpUtil::Post(HttpUtil::royalRumbleCreate, request.toJson(),
                     [this](const FinishedRequest& r) { createRoyalRumbleMatchCallback(r); }));
  // With a filter still on, the new tournament could be left out of the list.
  isFilter = false;
  displayTournaments();
  newTournamentPanel->setActive(false);
}

void RoyalRumbleScript::createRoyalRumbleMatchCallback(const FinishedRequest& request) {
  const auto answer = parseResponse<MatchEntryResponse>(request);
  if (answer.ok()) {
    displayTournaments();
    Log::info("this is the successful message: " + answer.message);
  } else {
    Log::info("this is the error message: " + answer.message);
    // A refusal (such as too many open tournaments of one's own) is the player's to read.
    if (UI* ui = Multiplayer::ui) ui->showMessage(answer.message);
  }
}

// ---- confirmation, join and start ----

void RoyalRumbleScript::OnTournamentClicked(int i) {
  if (i < 0 || static_cast<size_t>(i) >= currentPage.size()) return;
  selectedTournament = currentPage[static_cast<size_t>(i)];
  Log::info("Selected Royal Rumble ID: " + selectedTournament.id);
  showConfirmation(selectedTournament);
}

// Asks to start when the player has joined and to join otherwise. yesClicked() branches on the
// same registered flag, so the tournament shown here should be selectedTournament, or question and
// action could differ.
void RoyalRumbleScript::showConfirmation(const Tournament& t) {
  UI* ui = Multiplayer::ui;
  if (!ui) return;
  if (Text* text = ui->confirmText) {
    if (t.registered) {
      text->fontSize = 65;
      text->text = "Do you want to \n start this game?";
    } else {
      // The prize is figured from the players so far, not from the limit: 12 players at 500 show
      // 6000.
      const int64_t fee = t.entryFee / 100;
      text->fontSize = 50;
      text->text = "Join '" + t.tournamentName + "'\n" + std::to_string(t.totalPlayers) + "/" +
                   std::to_string(t.playerLimit) + " Players\n" +
                   "Entry Fee : " + UI::getNaira(static_cast<double>(fee)) +
                   "\n Prize Money : " + UI::getNaira(static_cast<double>(t.totalPlayers * fee));
    }
  }
  if (ui->confirmPanel) ui->confirmPanel->setActive(true);
}

void RoyalRumbleScript::noClicked() {
  buttonSound();
  if (UI* ui = Multiplayer::ui)
    if (ui->confirmPanel) ui->confirmPanel->setActive(false);
}

// Sends the start request for a joined tournament and the join request for another. The panel is
// not closed here: after a refused join it is still open, and a successful join closes it in its
// callback.
void RoyalRumbleScript::yesClicked() {
  buttonSound();
  UI::doneLoading = false;
  if (UI* ui = Multiplayer::ui)
    if (ui->loaderPanel) ui->loaderPanel->setActive(true);
  const Tournament& t = selectedTournament;
  if (t.registered) {
    Log::info("it has started initing");
    startRoutine(
        HttpUtil::Get(HttpUtil::royalRumbleInit + "/" + t.id,
                      [this](const FinishedRequest& r) { royalRumbleMatchInitCallback(r); }));
    return;
  }
  Log::info("it has started joining");
  MatchJoinRequest request;
  request.matchID = t.id;
  request.matchType = "RoyalRumble";
  Log::info("what it is sending");
  Log::info(request.toJson());
  startRoutine(
      HttpUtil::Post(HttpUtil::royalRumbleJoin, request.toJson(),
                     [this](const FinishedRequest& r) { royalRumbleMatchJoinedCallback(r); }));
}

namespace {

// A refused join or start: the player reads why (the toast also logs it).
void refused(const std::string& where, const std::string& message) {
  Log::info(where + " : error message: " + message);
  if (UI* ui = Multiplayer::ui) ui->showMessage(message);
}

}  // namespace

// The panel is closed first because the refreshed standings may open it again, this time with the
// start question.
void RoyalRumbleScript::royalRumbleMatchJoinedCallback(const FinishedRequest& request) {
  Log::info("Join Clicked");
  const auto answer = parseResponse<ResponseModel>(request);
  if (answer.ok()) {
    Log::info("royalRumbleMatchJoinedCallback : successful message: " + answer.message);
    if (UI* ui = Multiplayer::ui)
      if (ui->confirmPanel) ui->confirmPanel->setActive(false);
    retrieveBalance();  // the fee has left the balance
    // The row as the backend now holds it, and the start offered at once.
    refreshStandings(AfterStandings::OfferStart);
  } else {
    refused("royalRumbleMatchJoinedCallback", answer.message);
  }
  UI::doneLoading = true;
}

// Turns the backend's stage into the spawn list and then starts the game. A refusal leaves the
// former spawn list untouched.
void RoyalRumbleScript::royalRumbleMatchInitCallback(const FinishedRequest& request) {
  Log::info("Start Clicked");
  const auto answer = parseResponse<GameStageResponse>(request);
  if (answer.ok()) {
    stageObjectsModel = StageObjectsModel::fromData(answer.data);
    Log::info("royalRumbleMatchInitCallback : successful message: " +
              std::to_string(stageObjectsModel.stageObjects.size()));
    // Emptied first, or objects of an earlier stage would be mixed in; filled before the match
    // starts, so that the game finds its stage ready.
    Multiplayer::objSpawns.clear();
    for (const auto& o : stageObjectsModel.stageObjects)
      Multiplayer::objSpawns.emplace_back(o.item, o.coordinate, o.hasLife);
    if (UI* ui = Multiplayer::ui) ui->startRoyalRumbleMatch();
  } else {
    refused("royalRumbleMatchInitCallback", answer.message);
  }
  UI::doneLoading = true;
}

// ---- player list ----

void RoyalRumbleScript::retreivePlayerList() {
  Log::info("Retreiving Player Data");
  if (Multiplayer* mp = GameCode::mp) mp->clearList();
  players.clear();
  standings.clear();
  startRoutine(HttpUtil::Get(HttpUtil::getPlayersInAMatch + "/" + selectedTournament.id,
                             [this](const FinishedRequest& r) { GetPlayersInAMatchCallback(r); }));
}

// Fills players and standings in one loop, so the same index means the same player in both;
// anything that sorts or removes entries has to treat them alike. The counts then go back into the
// selected tournament and its rows.
void RoyalRumbleScript::GetPlayersInAMatchCallback(const FinishedRequest& request) {
  playersData = parseResponse<PlayersInMatchResponse>(request);
  Log::info("------------------------------------");
  Log::info(bodyForLog(request.text()));
  players.clear();
  standings.clear();
  if (playersData.ok()) {
    for (const auto& p : playersData.players) {
      // One score a player; none yet while the game is unplayed.
      const int32_t best = p.score.empty() ? 0 : *std::max_element(p.score.begin(), p.score.end());
      players.emplace_back("", p.lastName.empty() ? p.firstName : p.firstName + " " + p.lastName,
                           "", p.photoUrl, best);
      bool winner = false;
      // A winner is recognised by equal name parts, photo and position together.
      for (const auto& w : playersData.winners)
        winner = winner || (w.firstName == p.firstName && w.lastName == p.lastName &&
                            w.photoUrl == p.photoUrl && w.position == p.position);
      standings.push_back({p.position, winner, p.me, !p.score.empty()});
    }
    // The tournament's own row follows what the backend holds.
    Tournament& t = selectedTournament;
    t.totalPlayers = static_cast<int32_t>(playersData.players.size());
    for (const auto& p : playersData.players)
      if (p.me) {
        // Both flags only ever turn on here: a player missing from the list does not undo
        // registered, and an empty score does not undo hasFinished.
        t.registered = true;
        t.hasFinished = t.hasFinished || !p.score.empty();
      }
    applyToRows(t);
  } else {
    Log::info("GetPlayersInAMatchCallback : the error message: " + playersData.message);
  }
  UI::doneLoading = true;
  // Taken and reset before the early return, so the follow-up happens at most once and a failed
  // answer drops it instead of leaving it for a later refresh.
  const AfterStandings then = std::exchange(afterStandings_, AfterStandings::Nothing);
  UI* ui = Multiplayer::ui;
  if (!playersData.ok() || !ui) return;
  // Start is offered only if the tournament is marked as joined and not yet played after the
  // update above.
  if (then == AfterStandings::OfferStart && selectedTournament.registered &&
      !selectedTournament.hasFinished)
    showConfirmation(selectedTournament);
  if (then == AfterStandings::ShowResult && ui->royalResultText)
    ui->royalResultText->text = standingText();
}

// ---- backend balance ----

void RoyalRumbleScript::retrieveBalance() {
  startRoutine(HttpUtil::Get(HttpUtil::userProfileUrl,
                             [this](const FinishedRequest& r) { getBalanceCallback(r); }));
}

// On failure the last known balance stays and is drawn again.
void RoyalRumbleScript::getBalanceCallback(const FinishedRequest& request) {
  const auto answer = parseResponse<ProfileResponse>(request);
  if (answer.ok()) {
    walletBalance = answer.walletBalance;
  } else {
    Log::info("getBalanceCallback : the error message: " + answer.message);
  }
  showBalance();
}

// Divides as a floating number, so the cents survive: 123450 becomes 1234.5. A negative balance
// leaves the label blank.
void RoyalRumbleScript::showBalance() {
  if (!balanceText) return;
  // Hundredths shown in whole units with their cents.
  setText(balanceText, walletBalance < 0
                           ? ""
                           : Strings::royalBalanceText + " " +
                                 UI::getNaira(static_cast<double>(walletBalance) / 100.0));
}

// Returns the browser's lists and paging values to their starting state. totalPages stays 0 until
// repage() runs, which sets at least 1.
void RoyalRumbleScript::resetClassState() {
  tournaments.clear();
  currentPage.clear();
  pageMax = 10;
  totalPages = 0;
  startIndex = 0;
  selectedTournament = {};
  players.clear();
  standings.clear();
  playersData = {};
}

}  // namespace pobo
