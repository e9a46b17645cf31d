#include "competitions/RoyalRumbleScript.h"

#include <algorithm>

#include "account/Multiplayer.h"
#include "competitions/HttpUtil.h"
#include "competitions/PaginationScript.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {

namespace {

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
  pagination = paginationPanel->getComponent<PaginationScript>();
  if (!pagination)
    throw SceneError("RoyalRumbleScript: the paginationPanel has no PaginationScript");
}

RoyalRumbleScript* RoyalRumbleScript::instance() {
  if (GameCode* game = GameCode::game) return game->scene().findComponent<RoyalRumbleScript>();
  return nullptr;
}

void RoyalRumbleScript::Initialize() {
  isFilter = false;
  displayTournaments();
}

void RoyalRumbleScript::displayTournaments() {
  tournaments.clear();
  Log::info("Clear Tournaments");
  if (GameCode* game = GameCode::game) game->resetTournmentData();
  currentPage.clear();
  retreiveTournamentData(0);
}

void RoyalRumbleScript::retreiveTournamentData(int page) {
  UI::doneLoading = false;
  if (UI* ui = Multiplayer::ui)
    if (ui->loaderPanel) ui->loaderPanel->setActive(true);
  RoyalRumbleSearchRequest request;
  if (isFilter) {
    request.competitionName = "";
    request.minimumAmount = entryFees[static_cast<size_t>(minEFIndex)];
    request.maximumAmount = entryFees[static_cast<size_t>(maxEFIndex)];
    request.minimumPlayers = Players[static_cast<size_t>(minPIndex)];
    request.maximumPlayers = Players[static_cast<size_t>(maxPIndex)];
    request.sortField = "";
    request.ascending = true;
    request.filter = true;
  }
  startRoutine(
      HttpUtil::Post(HttpUtil::royalRumbleSearch + "/" + std::to_string(page), request.toJson(),
                     [this](const FinishedRequest& r) { getRoyalRumbleMatchesCallback(r); }));
}

void RoyalRumbleScript::getRoyalRumbleMatchesCallback(const FinishedRequest& request) {
  const auto answer = parseResponse<RoyalRumbleSearchResponse>(request);
  Log::info("------------------------------------");
  Log::info(bodyForLog(request.text()));
  if (answer.ok()) {
    for (const auto& m : answer.content)
      tournaments.emplace_back(m.id, m.name, m.numberOfCompetitors, m.competitorLimit, m.entryFee,
                               m.registered, m.startTime, m.hasStarted, m.hasFinished,
                               m.matchEnded);
    sortPages(static_cast<int>(tournaments.size()));
    Log::info("getRoyalRumbleMatchesCallback: amount of tournaments: " +
              std::to_string(answer.content.size()));
  } else {
    Log::info("getRoyalRumbleMatchesCallback : the error message: " + answer.message);
  }
  UI::doneLoading = true;
}

void RoyalRumbleScript::sortPages(int n) {
  if (n > pageMax)
    totalPages = n / pageMax + (n % pageMax != 0 ? 1 : 0);
  else
    totalPages = 1;
  paginationPanel->setActive(true);
  pagination->sort(1, totalPages);
}

void RoyalRumbleScript::goToPage(int page) {
  if (GameCode* game = GameCode::game) game->resetTournmentData();
  currentPage.clear();
  startIndex = (page - 1) * pageMax;
  for (int i = startIndex; i < startIndex + pageMax && i < static_cast<int>(tournaments.size());
       ++i)
    if (i >= 0) currentPage.push_back(tournaments[static_cast<size_t>(i)]);
  showPage();
}

bool RoyalRumbleScript::passesFilter(const Tournament& t) const {
  const int64_t count = countForFilter(t.totalPlayers);
  const int64_t fee = t.entryFee / 100;
  return countForFilter(Players[static_cast<size_t>(minPIndex)]) <= count &&
         count <= countForFilter(Players[static_cast<size_t>(maxPIndex)]) &&
         entryFees[static_cast<size_t>(minEFIndex)] <= fee &&
         fee <= entryFees[static_cast<size_t>(maxEFIndex)];
}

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
  isFilter = true;
  displayTournaments();
  filterPanel->setActive(false);
}

void RoyalRumbleScript::closeFilterDialog() {
  buttonSound();
  filterPanel->setActive(false);
}

void RoyalRumbleScript::step(int32_t& index, int delta, int32_t size) {
  buttonSound();
  index = std::clamp(index + delta, 0, size - 1);
  showBounds();
}

void RoyalRumbleScript::increaseMinEF() {
  step(minEFIndex, 1, entryFees.size());
}
void RoyalRumbleScript::decreaseMinEF() {
  step(minEFIndex, -1, entryFees.size());
}
void RoyalRumbleScript::increaseMaxEF() {
  step(maxEFIndex, 1, entryFees.size());
}
void RoyalRumbleScript::decreaseMaxEF() {
  step(maxEFIndex, -1, entryFees.size());
}
void RoyalRumbleScript::increaseMinP() {
  step(minPIndex, 1, Players.size());
}
void RoyalRumbleScript::decreaseMinP() {
  step(minPIndex, -1, Players.size());
}
void RoyalRumbleScript::increaseMaxP() {
  step(maxPIndex, 1, Players.size());
}
void RoyalRumbleScript::decreaseMaxP() {
  step(maxPIndex, -1, Players.size());
}

void RoyalRumbleScript::resizeDialog(GameObject* dialog) {
  if (!dialog) return;
  const float w = static_cast<float>(Screen::width());
  const float h = static_cast<float>(Screen::height());
  const float x = (w - 720) * 0.5f;
  const float y = (h - 1280) * 0.5f;
  dialog->transform().setOffsets({x + 61, y + 467}, {-(x + 54), -(y + 353)});
}

void RoyalRumbleScript::resetClassState() {
  tournaments.clear();
  currentPage.clear();
  pageMax = 10;
  totalPages = 0;
  startIndex = 0;
  selectedTournament = {};
  players.clear();
  playersData = {};
}

}  // namespace pobo
