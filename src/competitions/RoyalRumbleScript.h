#pragma once
// The tournament browser on the Royal Rumble panel: the backend search (page 0 only, paging
// is local, ten rows a page), the page on screen, the filter and creation dialogs with their
// steppers, the join or start confirmation, the tournament's stage and its player list.
// Main thread only: the request routines resume on the main thread and answer there.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "account/User.h"
#include "competitions/BackendMessages.h"
#include "competitions/Tournament.h"
#include "platform/scene/Component.h"

namespace pobo {

class GameObject;
class InputField;
class PaginationScript;
class Text;
struct FinishedRequest;

class RoyalRumbleScript : public Behaviour<RoyalRumbleScript> {
 public:
  static inline std::vector<Tournament> tournaments;  // the last search result
  static inline std::vector<Tournament> currentPage;  // the page on screen
  static inline int32_t pageMax = 10;
  static inline int32_t totalPages = 0;
  static inline int32_t startIndex = 0;  // index in tournaments of the page's first row
  static inline Tournament selectedTournament;
  static inline std::vector<User> players;  // the tournament player list's rows
  static inline PlayersInMatchResponse playersData;
  // Beside each entry of players: its place and whether it won (shown on its row).
  struct Standing {
    int64_t position = 0;
    bool winner = false;
    bool me = false;      // the player's own row
    bool scored = false;  // a score was submitted
  };
  static inline std::vector<Standing> standings;

  // Whole currency units; a player count of 0 means unlimited.
  static constexpr std::array<int64_t, 11> entryFees{100,  200,  300,   500,   1000, 2000,
                                                     3000, 5000, 10000, 20000, 50000};
  static constexpr std::array<int32_t, 12> Players{0, 3, 5, 7, 10, 15, 20, 25, 30, 50, 100, 0};

  bool isFilter = false;
  int32_t minEFIndex = 0, maxEFIndex = 8, minPIndex = 1, maxPIndex = 0;
  int32_t entryFeeIndex = 0, maxPlayersIndex = 0;  // the creation dialog
  StageObjectsModel stageObjectsModel;             // the last stage received
  int64_t walletBalance = -1;                      // hundredths, from the backend; -1 until known

  GameObject *filterPanel = nullptr, *filterDialog = nullptr, *TournamentChild = nullptr,
             *paginationPanel = nullptr, *listView = nullptr, *tournamentPanel = nullptr;
  Text *minEFText = nullptr, *maxEFText = nullptr, *minPText = nullptr, *maxPText = nullptr;
  GameObject *newTournamentPanel = nullptr, *newTournamentDialog = nullptr;
  InputField* nameText = nullptr;
  Text *entryFeeText = nullptr, *maxPlayersText = nullptr;
  Text* balanceText = nullptr;  // the player's backend balance
  PaginationScript* pagination = nullptr;
  InputField* searchField = nullptr;  // part of a name to look for ("" for every tournament)

  // The backend pages its answer (newest first): the pages fetched so far are listed, and the
  // next one is fetched when the player reaches the last local page.
  int32_t backendPage = 0;      // the last backend page fetched
  bool backendHasMore = false;  // the backend holds pages after it
  std::string searchedName;     // the name part the list was searched for

  void configure(const ComponentConfig& cfg) override;

  // Opens the browser fresh: no filter, a new search.
  void Initialize();
  void displayTournaments();
  void retreiveTournamentData(int page);
  void getRoyalRumbleMatchesCallback(const FinishedRequest& request);
  void sortPages(int tournamentCount);
  void goToPage(int page);
  void showPage();

  void openFilterDialog();
  void filter();
  void closeFilterDialog();
  void increaseMinEF();
  void decreaseMinEF();
  void increaseMaxEF();
  void decreaseMaxEF();
  void increaseMinP();
  void decreaseMinP();
  void increaseMaxP();
  void decreaseMaxP();
  // Centres a dialog laid out for 720x1280 on the current screen.
  static void resizeDialog(GameObject* dialog);

  // The creation dialog.
  void openNewTournamentDialog();
  void closeNewTournamentDialog();
  void increaseEntryFee();
  void decreaseEntryFee();
  void increaseMaxPlayers();
  void decreaseMaxPlayers();
  void createTournament();
  void createRoyalRumbleMatchCallback(const FinishedRequest& request);
  // What createTournament sends for the dialog's current state.
  MatchCreationRequest creationRequest() const;

  // The join or start confirmation of the row at `tournamentIndex` on the page.
  void OnTournamentClicked(int tournamentIndex);
  void yesClicked();
  void noClicked();
  void royalRumbleMatchJoinedCallback(const FinishedRequest& request);
  void royalRumbleMatchInitCallback(const FinishedRequest& request);

  // The selected tournament's players.
  void retreivePlayerList();
  void GetPlayersInAMatchCallback(const FinishedRequest& request);

  // The list follows the search field: once the typing has rested, a new search.
  void update() override;
  // The backend's next page, added to the list (the page on screen stays).
  void fetchNextPage();
  // The selected tournament's players from the backend, at any time: the player list, the
  // tournament's row (players joined, joined by this player, played) and what follows.
  enum class AfterStandings { Nothing, OfferStart, ShowResult };
  void refreshStandings(AfterStandings then);
  // The submission of a tournament game was answered: its game over shows the standing.
  void afterSubmission();
  // The player's place, the pool and the time left of the selected tournament.
  std::string standingText() const;

  // The player's backend balance, shown above the list.
  void retrieveBalance();
  void getBalanceCallback(const FinishedRequest& request);
  void showBalance();

  // The local filter of a filtered search (the dialog's bounds, 0 players counting as 1000).
  bool passesFilter(const Tournament& t) const;
  // A player count as the dialog shows it ("00" for unlimited).
  static std::string playerCountText(int32_t count);

  static RoyalRumbleScript* instance();
  static void resetClassState();

 private:
  int searchSerial_ = 0;   // the search whose answer the list takes
  bool fetching_ = false;  // a search is on its way
  std::string typed_;      // the search field as last seen, and since when
  float typedAt_ = 0;
  AfterStandings afterStandings_ = AfterStandings::Nothing;
  // Pages over `n` tournaments, staying on page `keep` (1: the first).
  void repage(int n, int keep);
  // The players answer's news for the tournament's own row, wherever it is listed.
  void applyToRows(const Tournament& t);
  void showConfirmation(const Tournament& t);
  static std::string trimmedName(const std::string& typed);
  // Destroys the rows on screen, started or not.
  void clearRows();
  void showBounds();
  // A stepper: moves `index` within the table (no wrap), then shows the dialog's values.
  void step(int32_t& index, int delta, int32_t size, void (RoyalRumbleScript::*show)());
  void showCreationValues();
};

}  // namespace pobo
