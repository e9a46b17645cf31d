#pragma once
// The arcade game's controller: class-wide state of play, the once-a-second tick, game over,
// restart and reset, the stage spawner and the sound table. One instance in the scene,
// published in GameCode::game when the scene starts. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/replay/ReplayRecord.h"
#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class AdService;
class AudioSource;
struct AdEventInfo;
struct FinishedRequest;
struct RewardInfo;
class Button;
class FBHolder;
class Image;
class Multiplayer;
class PlayerPhysics;
struct Spawn;
class Text;

// A float as log lines show it: up to seven significant digits, no trailing zeros.
std::string formatFloat(float v);

// What a game has earned and lost so far.
struct PlayTally {
  int32_t gems = 0;
  int32_t cash = 0;
  int32_t livesLost = 0;
  int32_t revives = 0;
};

// The backend claim that pays the pending award when the player claims it (the daily
// reward, a bonus, the operator's prize, a video's gems); no kind: the backend credited it
// already (a wheel's prize, referral payouts) and the panel only shows it.
struct AwardClaim {
  std::string kind;
  nlohmann::json body;
};

class GameCode : public Behaviour<GameCode> {
 public:
  enum class RewardMode : int32_t { Gems = 0, Revive = 1, Spin = 2 };
  using AwardClaim = pobo::AwardClaim;
  enum class Sound : int32_t {
    Bounce = 0,
    Break = 1,
    Die = 2,
    Life = 3,
    Cash = 4,
    Caching = 5,
    Gem = 6,
    Revive = 7,
    Button = 8,
    Spin = 9,
    SpinEnd = 10
  };

  // ---- class-wide state ----
  static inline int32_t score = 0;
  static inline int32_t highScore = 0;
  static inline int32_t gems = 0;
  static inline int32_t gamesPlayed = 0;  // games since the last cloud profile write
  static inline int32_t bonus = 0;
  static inline int32_t rewardAmount = 0;
  static inline int32_t rewardType = 0;  // 1 cash tokens, 2 gems
  static inline int32_t dailyRewardAmount = 0;
  static inline int32_t dailyRewardType = 0;
  static inline FBHolder* fb = nullptr;
  static inline int32_t life = 3;
  static inline int32_t spikeInterval = 0;
  static inline int32_t healthInterval = 0;
  static inline int32_t adInterval = 0;
  static inline int32_t adCount = 2;
  static inline int32_t selectedPrice = 0;
  static inline bool running = false;
  static inline bool adLoaded = false;
  static inline bool bannerShowing = false;
  static inline bool bannerLoaded = false;
  static inline bool isRestart = false;
  static inline bool isSingle = false;
  static inline bool hasRated = false;
  static inline int32_t difficulty = 0;
  static inline int32_t bladeInterval = 0;
  static inline int32_t bladeStart = 0;
  static inline int32_t reviveCounter = 0;  // negative: no revive offer open
  static inline float defScrollSpeed = 0;
  static inline float defPlatformSpeed = 0;
  static inline Multiplayer* mp = nullptr;
  static inline GameCode* game = nullptr;
  static inline std::vector<ObjRef> tournamentItems;
  static inline std::vector<ObjRef> historyItems;
  static inline std::vector<ObjRef> inviteItems;
  static inline std::vector<ObjRef> gameItems;  // pickups alive on the stage
  static inline std::vector<std::string> characters;
  static inline RewardMode rewardMode = RewardMode::Gems;
  static inline std::string selectedChar;
  static inline std::string equippedChar;
  static inline std::string cashDetails;
  static inline AwardClaim awardClaim;
  // The running rewarded video's ticket (its countdown is timed by the backend).
  static inline std::string videoTicket;

  // ---- instance state ----
  float lastUpdate = 0;
  std::vector<ObjRef> leaderboardItems;
  bool isSound = true;
  bool isMusic = true;
  bool isOnline = false;
  bool gemEarned = false;
  bool awardOpen = false;  // an award waits on the award panel; a claim credits it once

  // Stage templates.
  GameObject* platform = nullptr;
  GameObject* spikes = nullptr;
  GameObject* breakPlatform = nullptr;
  GameObject* health = nullptr;
  GameObject* blades = nullptr;
  GameObject* gemObject = nullptr;
  GameObject* cashObject = nullptr;

  GameObject* gameOverPanel = nullptr;
  GameObject* restartButt = nullptr;
  Button* restart = nullptr;
  Text* scoreText = nullptr;
  Text* highscoreText = nullptr;

  // Daily-reward panel.
  GameObject* RewardPanel = nullptr;
  std::vector<GameObject*> ticks;  // tick1 ... tick8 (null where the scene has none)
  Text* day1Text = nullptr;
  Text* day1Amount = nullptr;
  std::string day1Caption, day1AmountCaption;  // the day-1 slot as the scene labels it

  // Sound channels, clips (resource names) and the settings panel's switch icons.
  AudioSource* audio = nullptr;
  AudioSource* audio2 = nullptr;
  AudioSource* music = nullptr;
  std::string bounceClip, breakClip, dieClip, lifeClip, cashClip, cachingClip, gemClip, reviveClip,
      buttonClip, spinClip, spinEndClip;
  std::string m1, m2, m3, m4;
  Image* soundIco = nullptr;
  Image* musicIco = nullptr;

  void configure(const ComponentConfig& cfg) override;
  void awake() override;
  void start() override;
  void update() override;
  // The ad service's six events are handled while the component is enabled.
  void onEnable() override;
  void onDisable() override;

  // ---- run loop ----
  void gameOver();
  void restartListener();
  void restart1();
  void checkInterstital();
  void resetElements();
  void checkIfOnline();
  Routine checkOnline();
  Routine updateDatabase();
  Routine updateChars();
  // The shop's select control: equips the selected character, buying it first when it is not
  // owned and the gems suffice.
  void equipChar();
  void resetLeaderboard();
  void resetHistory();
  void resetInviteList();
  void resetTournmentData();

  // ---- stage ----
  void spawnPlatforms();
  // The next object of Multiplayer::objSpawns (a plain platform when item is 1), placed from
  // its 720-wide reference x; the list repeats from its start when used up.
  void spawnMultiplayerPlatforms(int item);
  // A new shared stage of Multiplayer::spawnAmount entries, by the single-play kind rules, in
  // Multiplayer::objSpawns and as one JSON text in Multiplayer::spawns.
  static void setMultiplayerSpawns();
  // The entries of such a text in their order ("ID1", "X1", "ID2", ... up to the first
  // number missing); empty when the text is not a JSON object.
  static std::vector<Spawn> readMultiplayerSpawns(const std::string& text);

  // ---- player ----
  void extraLife();
  // Always leaves exactly one life and a playable body (unless the player is still in play).
  void revive();
  // The tutorial hint is about to show: the game starts with a fresh body on a platform.
  void prepareNewGame();
  // The revive panel's decline control: closes the offer, so the countdown cannot end the game
  // a second time.
  void declineRevive();

  // ---- recorded play (GameCodePlay.cpp) ----
  // What the current game has earned and lost so far.
  static inline PlayTally tally;
  // What spawns and the revive offer read during a game: taken when it began (or, for the
  // offer, when it is asked), so that a replay deals the same.
  static inline bool playOnline = false;
  static inline int32_t playCashBand = 25;
  static inline bool playAdReady = false;
  // A replay drives the engine: the offer's answers come from the record, not the ad service.
  static inline bool replaying = false;
  // The seed the backend's session named for the next game (0: the game picks its own), and
  // that session's id; the autopilot marks the games it plays.
  static inline uint64_t nextSeed = 0;
  static inline std::string nextSession;
  static inline bool autopilot = false;
  // The last finished game's record and stage digest.
  static inline std::optional<ReplayRecord> lastReplay;
  static inline std::string lastStageDigest;
  // Games begun in this run (the own seeds follow from the run's seed and this count).
  static inline uint64_t playsBegun = 0;
  static inline uint64_t playsEnded = 0;
  // A game begins with the next frame; its record starts there.
  void beginPlay(PlayKind kind);
  // The same from a given record's header (a replay).
  void beginPlayWith(const ReplayRecord& header);
  // The opening stage, whatever the last game left, with a fresh body.
  void resetStage(PlayKind kind);
  // The stage's digest so far, and one more object for it (stage objects call it as they
  // start).
  static std::string stageDigest();
  static void noteStageObject(const GameObject& obj);
  // The band of the cash-pickup draw for the player's balance.
  static int32_t liveCashBand();
  // The revive offer's ad answer: the ad service's (recorded) or the record's.
  bool reviveAdReady();

  // ---- awards, daily reward, rating bonus, links (GameCodeRewards.cpp) ----
  // Producers: each replaces the pending award and opens the award panel.
  void giveGem(int amount, bool isEarned);
  void buyGem(int amount);  // gems that do not count toward today's gems
  void giveCash(int amount, const std::string& info);
  // The award panel's claim control: credits the pending award and writes the profile.
  void claim();
  // Today's reward by the reward day, shown on the daily-reward panel; its claim control
  // passes it to the award step.
  void giveDailyReward();
  void claimReward();
  // The rating panel's rate control: opens the store page; the next focus change pays the
  // bonus once (or says it was paid).
  void rateApp();
  void onApplicationFocus(bool focus) override;
  // Links out of the game; an address that is not set says so in a toast.
  void goToFacebook();
  void goToIG();
  void goToAppPage();
  void openPrivacyPolicy();

  // ---- sound ----
  void playSound(Sound sound);
  void shuffleSound();
  void shuffleMusic();
  void setSoundIcons();

  // ---- ads and rewarded videos (GameCodeAds.cpp) ----
  void setupAds();
  void showBannerAd();
  void hideBannerAd();
  void loadBannerAd();
  void showInterstitialAd();
  void loadInterstitialAd();
  bool isRewardAdReady();
  void loadRewardAd();
  void showRewardAd();
  // The revive panel's accept control. When the video cannot be shown, or closes without its
  // reward, the game ends as a normal game over instead of waiting on a closed offer.
  void showExtraLifeAd();
  // The gem-video panel's watch control: 20 gems for a watched video.
  void showGemAd();

  // After a game of a signed-in player: stores the board threshold, writes the profile, then
  // offers the best score and today's gems to their boards.
  Routine uploadScores();

  // Sends a tournament game's final score to the backend.
  void PostScore(int score, const std::string& matchID, const std::string& playerID);
  void RoyalRumbleScoreSubmitedCallback(const FinishedRequest& request);

  // The object tagged "Panel" under which stage objects are created.
  GameObject* stagePanel() const;
  // The scene's current player body (null while none exists).
  PlayerPhysics* playerBody() const;

  // Back to the values of a fresh program run (tests play several games in one process).
  static void resetClassState();

 private:
  static constexpr const char* highscoreString = "highscore";
  // The pending award becomes `amount` of `type` (1 cash, 2 gems); the award panel shows it.
  void offerAward(int32_t type, int amount);
  // The service the six handlers are subscribed to, and their ids.
  std::shared_ptr<AdService> adService_;
  std::vector<int> adSubscriptions_;
  // A revive video is on screen: its close without a reward ends the game.
  bool reviveVideoShowing_ = false;
  // This tournament game's score has gone to the backend.
  bool scorePosted_ = false;
  void tick();
  bool isInterstitialReady();
  // showRewardAd's steps; true when the video was put on screen.
  bool tryShowRewardAd();
  void finalizeReward();
  void onConfigurationLoaded();
  void onConfigurationFailed(const std::string& error);
  void onAdAvailable(const AdEventInfo& e);
  void onAdNotAvailable(const AdEventInfo& e);
  void onAdClosed(const AdEventInfo& e);
  void onRewardedVideoValidated(const RewardInfo& r);
  GameObject* createStageObject(const GameObject& templ, float x, float y);
};

}  // namespace pobo
