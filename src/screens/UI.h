#pragma once
// The screen controller: lays the portrait screen out for the real screen size when the scene
// starts, wires the fixed buttons, switches between the menus and the game screens, shows
// toasts and the loading overlay, and once per frame keeps the balances and the score current
// and drives the screen animations. One instance in the scene, published in Multiplayer::ui.
//
// Every element is found by its object name in the scene (the field's name; the `start`
// button is held in startButton). A missing required element stops the scene from loading
// with a message naming it. Main thread only, except the class-wide doneLoading.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class Button;
class InputField;
class RawImage;
class Text;

class UI : public Behaviour<UI> {
 public:
  // ---- class-wide ----
  static inline float scrollSpeed = 0;  // set by GameCode at scene start
  static inline float version = 9.0f;
  static inline std::atomic<bool> doneLoading{false};  // written by load completions
  static inline bool gotChar = false;
  static inline int32_t index = 0;
  static inline int32_t matchTimer = -1;
  static inline std::string language;
  // The language to start with instead of the stored one (pobo --language NAME); empty: none.
  static inline std::string startLanguage;

  // ---- state ----
  bool startingGame = false;
  bool displayingMatchUp = false;
  bool isDraw = false;
  bool oppSpawned = false;
  // Life indicator images for 0, 1, 2 and 3 lives.
  std::array<std::string, 4> lifeImages{};
  std::array<int32_t, 9> amounts{100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};
  float y = 0, y2 = 0, y3 = 0, iy = 0, iy2 = 0, iy3 = 0;
  float spikeY = 0, spike2Y = 0, lifeY = 0, scoreY = 0;
  float platform1Y = 0, platform2Y = 0, platform3Y = 0, platform4Y = 0;
  float p1ProfileX = 0, p2ProfileX = 0, p1NameX = 0, p2NameX = 0;
  float stakeY = 0, winningsY = 0, rematchY = 0;

  // ---- panels ----
  GameObject* menuPanel = nullptr;
  GameObject* multiMenuPanel = nullptr;
  GameObject* OneVOnePanel = nullptr;
  GameObject* RoyalPanel = nullptr;
  GameObject* LeaguePanel = nullptr;
  GameObject* multiPairPanel = nullptr;
  GameObject* UIPanel = nullptr;
  GameObject* UIPanel2 = nullptr;
  GameObject* gameOverPanel = nullptr;
  GameObject* tutorialPanel = nullptr;
  GameObject* lbPanel = nullptr;
  GameObject* lbSwitchPanel = nullptr;
  GameObject* switch1 = nullptr;
  GameObject* switch2 = nullptr;
  GameObject* infoPanel = nullptr;
  GameObject* infoButton = nullptr;
  GameObject* royalListPanel = nullptr;
  GameObject* confirmPanel = nullptr;
  GameObject* BottomPanel = nullptr;
  GameObject* historyPanel = nullptr;
  GameObject* invitePanel = nullptr;
  GameObject* friendsPanel = nullptr;
  GameObject* earnCashPanel = nullptr;
  GameObject* cashOutPanel = nullptr;
  GameObject* profilePanel = nullptr;
  GameObject* settingsDialog = nullptr;
  GameObject* ratePanel = nullptr;
  GameObject* gemAdPanel = nullptr;
  GameObject* awardPanel = nullptr;
  GameObject* shopPanel = nullptr;
  GameObject* languagePanel = nullptr;
  GameObject* extraLifePanel = nullptr;
  GameObject* loaderPanel = nullptr;
  GameObject* cashPanel = nullptr;
  GameObject* cashPanel2 = nullptr;
  GameObject* pausePanel = nullptr;  // over a paused game
  GameObject* quitPanel = nullptr;   // "quit the game?" from the main menu

  // ---- texts ----
  Text* menuHeaderText = nullptr;
  Text* menuText1 = nullptr;
  Text* menuText2 = nullptr;
  Text* menuText3 = nullptr;
  Text* menuText4 = nullptr;
  Text* multiMenuHeaderText = nullptr;
  Text* multiMenuText2 = nullptr;
  Text* multiMenuText3 = nullptr;
  Text* backTextMulti = nullptr;
  Text* scoreText = nullptr;
  Text* scoreText2 = nullptr;
  Text* p1GameName = nullptr;
  Text* p2GameName = nullptr;
  Text* tutText = nullptr;
  Text* gameOverText = nullptr;
  Text* counterText = nullptr;
  Text* extraText = nullptr;
  Text* noText = nullptr;
  Text* cashText = nullptr;  // the four balance texts are optional
  Text* cashText2 = nullptr;
  Text* gemText = nullptr;
  Text* gemText2 = nullptr;
  Text* stakeText = nullptr;
  Text* info1 = nullptr;
  Text* info2 = nullptr;
  Text* statusText = nullptr;
  Text* p1Name = nullptr;
  Text* p2Name = nullptr;
  Text* stakeText2 = nullptr;
  Text* winningsText = nullptr;
  Text* internetText = nullptr;
  Text* lbText = nullptr;
  Text* lbText2 = nullptr;
  Text* backText1LB = nullptr;
  Text* lbSwitchText1 = nullptr;
  Text* lbSwitchText2 = nullptr;
  Text* lbSwitchText3 = nullptr;
  Text* lbInfoText = nullptr;
  Text* royalListHeader = nullptr;
  Text* confirmText = nullptr;
  Text* BottomPanelText = nullptr;
  Text* BottomPanelButton = nullptr;
  Text* profileLabel = nullptr;
  Text* profileText2 = nullptr;
  Text* profileText3 = nullptr;
  Text* profileText4 = nullptr;
  Text* profileText5 = nullptr;
  Text* profileText6 = nullptr;
  Text* profileText7 = nullptr;
  Text* backTextProfile = nullptr;
  Text* withdrwlText1 = nullptr;
  Text* withdrwlText2 = nullptr;
  Text* withdrwlText3 = nullptr;
  InputField* accountText = nullptr;  // typed by the player
  Text* ernMoreText = nullptr;
  Text* invFriendsText = nullptr;
  Text* earnBackText = nullptr;
  Text* shopText1 = nullptr;
  Text* shopText2 = nullptr;
  Text* charName = nullptr;
  Text* charPrice = nullptr;
  Text* awardAmount = nullptr;
  Text* claimTextAward = nullptr;
  Text* claimTextDaily = nullptr;
  Text* refIDText = nullptr;
  Text* invText = nullptr;
  Text* invText2 = nullptr;
  InputField* inviteText = nullptr;  // typed by the player

  // ---- pictures (RawImage or Image; showPicture sets either) ----
  GameObject* img = nullptr;
  GameObject* img2 = nullptr;
  GameObject* img3 = nullptr;
  GameObject* spike = nullptr;
  GameObject* spike2 = nullptr;
  GameObject* bottomSpike = nullptr;
  RawImage* life = nullptr;
  RawImage* p1life = nullptr;
  RawImage* p2life = nullptr;
  GameObject* p1Ready = nullptr;
  GameObject* p2Ready = nullptr;
  GameObject* loading = nullptr;
  GameObject* awardIcon = nullptr;
  GameObject* charGemIcon = nullptr;
  GameObject* langImage = nullptr;

  // ---- other objects ----
  // The opening platforms ride off with the stage and are destroyed: weak handles.
  ObjRef platform1, platform2, platform3, platform4;
  GameObject* border1 = nullptr;
  GameObject* border2 = nullptr;
  GameObject* border3 = nullptr;
  GameObject* border4 = nullptr;
  GameObject* p1Profile = nullptr;
  GameObject* p2Profile = nullptr;
  GameObject* leaderboard = nullptr;
  GameObject* listView = nullptr;
  GameObject* royalListView = nullptr;
  GameObject* listViewChild = nullptr;  // templates
  GameObject* historyChild = nullptr;
  GameObject* inviteChild = nullptr;
  GameObject* opponent = nullptr;
  GameObject* charSelectButton = nullptr;
  GameObject* freeSpinIcon = nullptr;
  GameObject* shopView = nullptr;
  GameObject* pauseButton = nullptr;    // on the game screen while a game is in play
  GameObject* shareButton = nullptr;    // on a single game's game-over panel
  Text* royalResultText = nullptr;      // on a tournament game's game-over panel
  GameObject* settingsLinks = nullptr;  // the outside links of the settings dialog

  // ---- buttons wired at scene start ----
  Button* single = nullptr;
  Button* multi = nullptr;
  Button* leaderboardButton = nullptr;
  Button* exit = nullptr;
  Button* startButton = nullptr;  // the scene's "start" (start() is the scene-start hook)
  Button* plus = nullptr;
  Button* minus = nullptr;
  Button* cancel = nullptr;
  Button* rematch = nullptr;
  Button* menu = nullptr;

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  void update() override;

  // ---- toast and lives ----
  // Toast plus a log line. Main thread only (workers post Multiplayer::messageToast).
  void showMessage(const std::string& message);
  // Tells the player of gamepads plugged in or out since the last frame.
  void announceControllers();
  // Redraws the lives from GameCode.life (clamped at 0) and, in a connected game, both players'.
  void updateLife();

  // ---- menus and the single-player start ----
  void startSinglePlayer();
  void proceedStartSingle();
  void preStart();
  void multiplayerOptions();
  void oneVOneMenu();
  void royalMenu();
  void leagueMenu();
  void multiMenu();
  void mainMenu();
  void Menu();
  void quitGame();
  void setMenuText();
  // Every text of the scene that names a caption key gets that key's text in the current
  // language (a key without a text yet leaves the scene's own caption).
  void setKeyedCaptions();

  // ---- language ----
  void setLanguage(const std::string& lang);
  void openLanguagePanel();
  void setProfileLang();

  // ---- menu pose, opening animation, background ----
  void setMenu();
  void animateGameAssets();
  void scroll();

  // ---- settings ----
  void openSettings();
  void closeSettings();

  // ---- award panel ----
  // Shows the pending award (GameCode.rewardAmount, rewardType) waiting to be claimed.
  void openAwardPanel();

  // ---- back key, pause, quit question ----
  // Escape or the phone's back key: closes the topmost open dialog (by its own close
  // control), else goes from a screen to the one above it, pauses a game in play, or on the
  // main menu asks before quitting.
  void goBack();
  // Freezes a game in play (engine time, physics, spawns, music) under the pause panel.
  void pauseGame();
  // Takes the pause panel down and lets the same game go on.
  void resumeGame();
  // From the pause panel to the main menu.
  void pauseToMenu();
  bool paused() const { return paused_; }
  void askQuit();
  void closeQuitPanel();
  // A game in play loses the focus (a phone call, another window): it pauses.
  void onApplicationFocus(bool focused) override;

  // ---- 1v1: bet, pairing, match-up card, game screen, result ----
  // The match driver moves Multiplayer::state and fills the opponent's fields; these only
  // show what it left there.
  // plus / minus: one step through the bet table (amounts), the three bet texts rewritten.
  void increaseBet();
  void reduceBet();
  // The start control: the pairing panel with the match-up card moved off screen.
  void startMulti();
  void setMatchUpDisplay();
  // Both players are known: the card slides in, one animateMatchUp step per frame.
  void showMatchUp();
  void animateMatchUp();
  void setLoading(bool isLoading);
  // The countdown reached 0: the 1v1 game screen.
  void startMultiPlayer();
  // Once a second while the match is finished: decides (once) and shows the result.
  void showWinner();
  void rematchOpponent();
  // ---- leaderboards ----
  // Opens the leaderboard screen on board code x (2 today's gems, 3 yesterday's, 4 cash-outs,
  // anything else top scores; a board switched off falls back to top scores) and reads it.
  void displayLeaderBoard(int x);
  void openLBSwitchPanel();
  void closeLBSwitchPanel();
  // Once a second: builds the rows of a board read that is ready, and of the player list.
  void setLeaderBoardData();
  void setRoyalLeaderBoardData();
  // Money with comma thousands separators: 1000 as "1,000", 5000000 as "5,000,000".
  static std::string getNaira(double amount);
  // The time left of today's gem board at `utc`, for a board of day `boardDay`.
  static std::string timeLeftText(int boardDay, int utcDay, int utcHour, int utcMinute);
  // ---- dialog panels ----
  // Refuses a signed-out player with a toast; loads the owned characters at the first opening
  // while online.
  void openShop();
  void showFreeSpin();
  void openFreeSpin();
  void closeShopPanel();
  void openProfile();
  void closeProfile();
  void openRatePanel();
  void closeRatePanel();
  void openGemAdPanel();
  void closeGemAdPanel();
  void openInfoPanel();
  void closeInfoPanel();
  void openCashOutDialog();
  void closeCashOutDialog();
  void closeEarnCashPanel();
  void openInvitePanel();
  // Pays the registration bonus once (FBHolder.bonused).
  void closeInvitePanel();
  void closeBottomPanel();
  // The history and friends screens, reached from the profile.
  void openHistory();
  void closeHistory();
  void openFriendsList();
  void closeFriendsList();
  // The once-a-second list step: rows for a loaded history or invite list.
  void setHistoryData();
  void setInvitesData();
  // The share sheet: the invitation with the player's code, or a picture of the score.
  void inviteFriend();
  void shareScore();
  // The invitation text carrying `code`, and the score-sharing request.
  static std::string invitationText(const std::string& code);
  // The menus' gem counter (the shop) and coin counter (the cash-out dialog): a signed-out
  // player gets the sign-in toast instead.
  void openShopFromCounter();
  void openCashOutFromCounter();
  // The selected tournament's player list: header, rows once the players answer came.
  void openPlayerList();
  void closeRoyalList();
  // The standings controls of the confirmation and of the message bar: the player list of
  // the selected tournament, at any time, over the browser.
  void openStandings();
  // The message bar's standings control beside its OK (the bar's button then moves left).
  void showBarStandings(bool shown);
  // Switches the screens to a game of the selected tournament on its shared stage.
  void startRoyalRumbleMatch();

  // Lays the shop's scrolling content out for a screen h pixels high.
  void layOutShop(int h);
  // Nobody is signed in (FBHolder.userName blank).
  static bool signedOut();

  // Shows an image resource in a picture element (RawImage or Image); null: nothing.
  static void showPicture(GameObject* element, const std::string& resource);
  // A game screen (UIPanel or UIPanel2) is shown.
  bool gameScreenShown() const;

  static void resetClassState();

 private:
  void layOut(int w, int h);
  void recordRestPositions(int h);
  void wireButtons();
  void clickSound();
  // The stage (its container, the player body and the opening platforms) lives outside the
  // game screen's panel, so it is hidden and frozen here while no game screen shows.
  void showStage(bool shown);
  // Per frame: the pairing status line, the rematch slide and the ready marks.
  void updatePairingStatus();
  void slideRematch();
  void updateReadyMarks();

  // A game screen shows without the game-over panel: Escape pauses it.
  bool inPlay() const;
  void leavePause();

  GameObject* stage_ = nullptr;         // "Stage", where stage objects are created
  GameObject* logoutButton_ = nullptr;  // in the settings dialog; shown only while signed in
  // Shows the settings dialog's links whose address is set, packed in their order.
  void showSettingsLinks();
  bool paused_ = false;
  bool musicWasPlaying_ = false;
  Text* profileName_ = nullptr;  // the main menu's sign-in label ("profile_name")
  bool stageShown_ = true;
};

}  // namespace pobo
