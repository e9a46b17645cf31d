// The house-ad service behind the real scene: interstitials between games, the banner outside
// play, the rewarded gem video and the revive offer, driven frame by frame.
#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingAds.h"
#include "headless/RecordingServices.h"
#include "menu_with_ads.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// Only the tags given here get an ad; a placement left out stays unready however often it is
// loaded. An ad takes half a second to arrive.
HouseAdSettings fillOnly(std::set<std::string> tags) {
  HouseAdSettings s;
  s.fill = std::move(tags);
  s.loadDelay = 0.5;
  return s;
}
const std::set<std::string> kAll{"banner", "video", "interstitial", "reward"};

// The real scene on the menu, with house ads on the test's clock. Nothing is started yet.
class AdsTest : public ::testing::Test {
 protected:
  explicit AdsTest(HouseAdSettings ads = fillOnly(kAll))
      : menu_(std::move(ads), 5),
        services_(menu_.services),
        ads_(menu_.house()),
        world_(menu_.world),
        ui_(menu_.ui),
        game_(menu_.game) {}

  void frames(int n, double dt = 1.0 / 60.0) { menu_.frames(n, dt); }
  // The fraction of a frame is cut off: 4.5 s makes 270 frames of 1/60 s.
  void seconds(double s) { frames(static_cast<int>(s * 60)); }
  // The service set up and every placement answered.
  void setUpAds() {
    game_->setupAds();
    // Long enough for the configuration to answer and for the loads that follow it, each with its
    // 0.5 s delay.
    seconds(4.5);
  }
  // Single, then the opening animation, up to the tutorial hint (or an ad's card).
  void startSingle() {
    ui_->single->click();
    // Gives up silently after 600 frames, 10 s of game time, so tests check for the panel or the
    // card themselves. The panel alone is not enough: startingGame must be over too, or the touch
    // that follows could come too early.
    for (int i = 0; i < 600 && !ads_.card(); ++i) {
      if (ui_->tutorialPanel->activeSelf() && !ui_->startingGame) return;
      frames(1);
    }
  }
  void touchToStart() {
    // Press and release fall in separate frames, so the game sees both.
    world_->touchDown(360, 640);
    frames(1);
    world_->touchUp();
    frames(1);
  }
  bool shown(GameObject* o) const { return o && o->activeInHierarchy(); }

  // Must stay the first member: the references and pointers below are taken from it, and members
  // are built in the order of their declaration.
  testing::MenuWithAds menu_;
  RecordingServicesGuard& services_;
  RecordingAds& ads_;
  std::unique_ptr<HeadlessWorld>& world_;
  UI* ui_;
  GameCode* game_;
  LogCapture log_;
};

// The second setupAds call must add nothing. adLoaded turns true with the call itself, so it tells
// that the set-up was asked for, not that an ad is there; the isReady checks after 4.5 s tell
// that.
TEST_F(AdsTest, SetUpOnceWithEveryStatusTrueThenThePlacementsLoad) {
  game_->setupAds();
  game_->setupAds();
  EXPECT_EQ(ads_.count("initialize"), 1);
  for (const char* call : {"setDataProtection true", "setConsent true", "setAgeRestricted true"})
    EXPECT_EQ(ads_.count(call), 1) << call;
  EXPECT_TRUE(GameCode::adLoaded) << "set before the configuration answers";
  seconds(4.5);
  EXPECT_TRUE(log_.contains("Finished Setting up Ads"));
  EXPECT_TRUE(ads_.isVideoReady("video"));
  EXPECT_TRUE(ads_.isInterstitialReady("interstitial"));
  EXPECT_TRUE(ads_.isRewardedVideoReady("reward"));
  EXPECT_TRUE(GameCode::bannerLoaded);
  EXPECT_TRUE(GameCode::bannerShowing) << "the menu shows a banner that became available";
  EXPECT_EQ(ads_.bannerShown(), "banner");
}

// Follows adInterval against an adCount of 2: the first start is judged at 0 and then counted to
// 1, the restart raises it to 2 before the check, and showing the video puts it back to 0.
TEST_F(AdsTest, FromProgramStartTheFirstStartShowsNoAdAndTheRestartShowsTheVideoFirst) {
  setUpAds();
  ASSERT_EQ(GameCode::adCount, 2);
  startSingle();
  EXPECT_FALSE(ads_.card()) << "the gate saw adInterval 0";
  EXPECT_EQ(GameCode::adInterval, 1) << "the tutorial counts the start";
  touchToStart();
  ASSERT_TRUE(GameCode::running);
  game_->gameOver();
  ASSERT_TRUE(shown(game_->gameOverPanel));

  game_->restart->click();
  ASSERT_TRUE(ads_.card()) << "the restart raised adInterval to 2";
  EXPECT_EQ(ads_.card()->tag, "video");
  EXPECT_TRUE(log_.contains("Showing Video AD"));
  EXPECT_EQ(GameCode::adInterval, 0);
  EXPECT_FALSE(GameCode::running) << "the restart waits for the ad";
  // A second of frames passes with the card up; the panel still showing proves that the restart
  // hangs on the close and not on time.
  seconds(1);
  EXPECT_TRUE(shown(game_->gameOverPanel)) << "held still behind the card";

  ads_.close();
  frames(2);
  EXPECT_TRUE(log_.contains("Interstitial Ad Closed"));
  EXPECT_TRUE(GameCode::running) << "the game goes on when the ad closes";
  EXPECT_FALSE(shown(game_->gameOverPanel));
  EXPECT_EQ(GameCode::score, 0);
  // One load came from the set-up, the next follows the showing, since a shown ad is used up.
  EXPECT_GE(ads_.count("loadVideo video"), 2) << "loaded again for next time";
}

// Unlike a restart, a start from the menu is judged before it is counted. The first start leaves
// adInterval at 1, so the second sees 1, still under the 2 that calls for an ad.
TEST_F(AdsTest, ASecondStartFromTheMenuSeesOneAndShowsNone) {
  setUpAds();
  startSingle();
  touchToStart();
  game_->gameOver();
  ui_->Menu();
  frames(2);
  startSingle();
  EXPECT_FALSE(ads_.card());
  EXPECT_EQ(ads_.count("showVideo video"), 0);
  EXPECT_TRUE(shown(ui_->tutorialPanel));
}

class AdsWithoutVideo : public AdsTest {
 protected:
  AdsWithoutVideo() : AdsTest(fillOnly({"banner", "interstitial", "reward"})) {}
};

// An interstitial is ready, yet the choice to show anything asks only about the video.
TEST_F(AdsWithoutVideo, ReadinessIsJudgedOnTheVideoSoNoInterstitialIsShown) {
  setUpAds();
  ASSERT_TRUE(ads_.isInterstitialReady("interstitial"));
  ASSERT_FALSE(ads_.isVideoReady("video"));
  startSingle();
  touchToStart();
  game_->gameOver();
  // Well past the adCount of 2, so the missing video is the one thing left that can hold the ad
  // back.
  GameCode::adInterval = 5;
  const int loads = ads_.count("loadVideo video");
  game_->restart->click();
  EXPECT_FALSE(ads_.card());
  EXPECT_EQ(ads_.count("showInterstitial interstitial"), 0);
  EXPECT_EQ(ads_.count("showVideo video"), 0);
  EXPECT_TRUE(GameCode::running) << "the restart goes on at once";
  // The refused attempt asks for the video once more, so that a later one may find it.
  EXPECT_EQ(ads_.count("loadVideo video"), loads + 1);
}

TEST_F(AdsTest, ABannerThatArrivesDuringPlayWaitsForTheNextMenuVisit) {
  startSingle();
  touchToStart();
  ASSERT_TRUE(GameCode::running);
  // Set up only now, with the game running, so that the banner's arrival falls into play.
  // bannerLoaded remembers it and the visit to the menu shows it.
  setUpAds();
  EXPECT_TRUE(GameCode::bannerLoaded);
  EXPECT_FALSE(GameCode::bannerShowing);
  EXPECT_FALSE(ads_.bannerShown());
  game_->gameOver();
  ui_->Menu();
  EXPECT_TRUE(GameCode::bannerShowing);
  EXPECT_EQ(ads_.bannerShown(), "banner");
  // And the next start hides it again.
  startSingle();
  EXPECT_FALSE(ads_.bannerShown());
}

// The hint is up while running is still false, so a check of running alone would let the banner
// through here.
TEST_F(AdsTest, NoBannerOverTheTutorialHint) {
  startSingle();
  ASSERT_TRUE(shown(ui_->tutorialPanel));
  ASSERT_FALSE(GameCode::running);
  setUpAds();
  EXPECT_TRUE(GameCode::bannerLoaded);
  EXPECT_FALSE(ads_.bannerShown()) << "it would stay on screen through the game";
}

TEST_F(AdsTest, RewardedGemVideoPaysOnlyWhenWatchedToTheEnd) {
  struct Case {
    const char* name;
    double watchSeconds;
    bool paid;
  };
  // Both cases share one fixture and their order matters. In the second round setUpAds does not
  // set the service up again; its frames give the reward time to reload.
  for (const Case& c : {Case{"watched", 5.2, true}, Case{"closed early", 2.0, false}}) {
    SCOPED_TRACE(c.name);
    setUpAds();
    ASSERT_TRUE(ads_.isRewardedVideoReady("reward"));
    const int watched = FBHolder::watched;
    const int gems = GameCode::gems;
    // Hidden by hand, so that a panel seen after the close can only come from this round's video.
    ui_->awardPanel->setActive(false);
    game_->showGemAd();
    ASSERT_TRUE(ads_.card());
    EXPECT_EQ(ads_.card()->kind, HouseAdKind::RewardedVideo);
    seconds(c.watchSeconds);
    ads_.close();
    frames(2);
    EXPECT_EQ(shown(ui_->awardPanel), c.paid);
    EXPECT_EQ(FBHolder::watched, watched + (c.paid ? 1 : 0));
    EXPECT_EQ(log_.anyContains("Reward Ad invalid"), !c.paid);
    if (c.paid) {
      EXPECT_EQ(ui_->awardAmount->text, "+ 20");
      EXPECT_EQ(GameCode::rewardAmount, 20);
      EXPECT_EQ(GameCode::rewardType, 2);
      game_->claim();
      // Measured from the balance before the video, so the 20 gems must have been added exactly
      // once by the time claim returns.
      EXPECT_EQ(GameCode::gems, gems + 20);
    }
    // The count runs on through both rounds: one load at set-up, the second after the watched
    // video, the third after the one closed early. Swapping the cases would break these numbers.
    EXPECT_EQ(ads_.count("loadRewardedVideo reward"), c.paid ? 2 : 3) << "loaded again";
    log_.clear();
  }
}

TEST_F(AdsTest, AnAdAskedForBeforeTheSetUpToastsAndProbesAgain) {
  game_->showGemAd();
  frames(2);
  EXPECT_TRUE(services_->toasts->contains(" Ad hasn't loaded"));
  EXPECT_TRUE(log_.contains("Checking Internet Connection...")) << "a new connectivity probe";
  EXPECT_FALSE(ads_.card());
}

TEST_F(AdsTest, AnUnloadedVideoToastsOutsideReviveAndLoadsAgain) {
  game_->setupAds();
  frames(2);  // configured, the reward not loaded yet
  // Two frames are about 0.03 s, far short of the 0.5 s a load takes, so this request is bound to
  // find the reward missing.
  game_->showGemAd();
  EXPECT_TRUE(services_->toasts->contains(
      "Video Ad was unable to load, check internet connection and try again"));
  EXPECT_FALSE(ads_.card());
  EXPECT_TRUE(ads_.loading("reward"));
}

// Enabling subscribes to the service's events and disabling takes every handler off. Requests
// still reach the service meanwhile, but their answers are lost to the game.
TEST_F(AdsTest, TheHandlersListenOnlyWhileTheComponentIsEnabled) {
  EXPECT_EQ(ads_.adClosed.size(), 1u);
  game_->setEnabled(false);
  for (size_t n :
       {ads_.configurationLoaded.size(), ads_.configurationFailed.size(), ads_.adAvailable.size(),
        ads_.adNotAvailable.size(), ads_.adClosed.size(), ads_.rewardedVideoValidated.size()})
    EXPECT_EQ(n, 0u);
  game_->setupAds();
  seconds(2);
  EXPECT_FALSE(log_.contains("Finished Setting up Ads")) << "nobody listened";
  game_->setEnabled(true);
  EXPECT_EQ(ads_.adClosed.size(), 1u) << "subscribed once again, not twice";
  // The answers to the first set-up went unheard, so a fresh load is needed to see the handler
  // work again; one second outlasts its 0.5 s delay.
  ads_.loadVideo("video");
  seconds(1);
  EXPECT_TRUE(log_.contains("Video Ad available"));
}

// ---- the revive offer ----

class ReviveTest : public AdsTest {
 protected:
  // A running game on its last life, the next coin toss 0, three final deaths counted.
  void lastLife() {
    setUpAds();
    startSingle();
    touchToStart();
    // Set after the start and not before, since starting a game itself counts up adInterval.
    GameCode::adInterval = 0;
    GameCode::life = 0;
    PlayerPhysics::reviveInterval = 2;
    // Tries seeds 1, 2, 3 and so on until one draws 0 first. The trial uses up that draw, so the
    // same seed is set again to make it the next one. This has to stay the last step: any draw
    // after it would take the 0 away from finalizeDeath.
    for (uint64_t s = 1;; ++s) {
      Random::seed(s);
      if (Random::range(0, 1) == 0) {
        Random::seed(s);
        break;
      }
    }
  }
  // Looked up at each call, because a revive can put a new body in the old one's place.
  PlayerPhysics& body() { return *game_->playerBody(); }
  void acceptWithoutReward(bool videoThere, double watchFor);
};

TEST_F(ReviveTest, WithAVideoReadyTheFinalDeathCountsDown) {
  lastLife();
  body().finalizeDeath();
  EXPECT_TRUE(shown(ui_->extraLifePanel));
  EXPECT_EQ(ui_->counterText->text, "5");
  // A single frame of 1.01 s is just long enough for one tick of the countdown.
  frames(1, 1.01);
  EXPECT_EQ(ui_->counterText->text, "4");
  EXPECT_FALSE(shown(game_->gameOverPanel));
}

TEST_F(ReviveTest, ATournamentGameEndsWithoutTheOffer) {
  lastLife();
  // All else that the offer needs is in place from lastLife, so the game type alone must turn it
  // down.
  Multiplayer::type = Multiplayer::GameType::Royal;
  body().finalizeDeath();
  EXPECT_FALSE(shown(ui_->extraLifePanel));
  EXPECT_TRUE(shown(game_->gameOverPanel));
  EXPECT_FALSE(GameCode::running);
}

TEST_F(ReviveTest, AcceptedAndWatchedGivesOneLifeAndPlayGoesOn) {
  lastLife();
  body().finalizeDeath();
  ASSERT_TRUE(shown(ui_->extraLifePanel));
  world_->scene().find("reviveYes")->getComponent<Button>()->click();
  ASSERT_TRUE(ads_.card());
  EXPECT_EQ(GameCode::rewardMode, GameCode::RewardMode::Revive);
  // Accepting takes the counter out of the countdown, so no tick can end the game while the video
  // plays.
  EXPECT_EQ(GameCode::reviveCounter, -1);
  // More than the video's length; 5.2 s already counts as watched.
  seconds(5.5);
  ads_.close();
  frames(2);
  EXPECT_TRUE(log_.contains("User Rewarded"));
  EXPECT_EQ(GameCode::life, 1);
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(shown(game_->gameOverPanel));
  EXPECT_TRUE(services_->toasts->contains("Extra Life Received!"));
  seconds(2);  // within the fresh body's invincibility
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(shown(game_->gameOverPanel)) << "the closed offer does not end the game later";
}

// Accepting, then the video never pays: the game must end as a normal game over.
void ReviveTest::acceptWithoutReward(bool videoThere, double watchFor) {
  lastLife();
  body().finalizeDeath();
  ASSERT_TRUE(shown(ui_->extraLifePanel));
  // The offer had to open first, since it needs a ready video; only then is the reward taken away.
  // The tag leaves the fill before the ad is shown, or the reload after the close would bring a
  // new one.
  if (!videoThere) {
    // Used up elsewhere and not loading again.
    ads_.settings().fill.erase("reward");
    ads_.showRewardedVideo("reward");
    ads_.close();
    frames(2);
  }
  ASSERT_EQ(ads_.isRewardedVideoReady("reward"), videoThere);
  world_->scene().find("reviveYes")->getComponent<Button>()->click();
  if (videoThere) {
    ASSERT_TRUE(ads_.card());
    seconds(watchFor);
    ads_.close();
    frames(2);
  }
  EXPECT_TRUE(shown(game_->gameOverPanel)) << "a normal game over, not a hung game";
  EXPECT_TRUE(shown(game_->restartButt));
  EXPECT_FALSE(shown(ui_->extraLifePanel));
  EXPECT_FALSE(GameCode::running);
  EXPECT_EQ(GameCode::life, 0);
  EXPECT_EQ(GameCode::gamesPlayed, 1) << "counted once, as every game over";
  // Outside a revive this toast reports a missing video; here the game over panel is the answer
  // instead.
  EXPECT_FALSE(services_->toasts->contains(
      "Video Ad was unable to load, check internet connection and try again"));
  // Longer than the five counts of the offer, so a countdown still running would reach its end
  // within this time and count a second game.
  seconds(8);
  EXPECT_EQ(GameCode::gamesPlayed, 1) << "the closed offer does not end it a second time";
  game_->restart->click();
  frames(2);
  // Whether the restart brings an ad is not this test's concern; a card is closed so that the game
  // can go on.
  if (ads_.card()) {
    ads_.close();
    frames(2);
  }
  EXPECT_TRUE(GameCode::running) << "the panel's restart plays on";
}

TEST_F(ReviveTest, AcceptedButTheVideoIsGoneEndsInTheGameOverPanel) {
  // No card opens on this path, so the watching time is not used.
  acceptWithoutReward(false, 0);
}

TEST_F(ReviveTest, AcceptedButClosedEarlyEndsInTheGameOverPanel) {
  // 2 s is less than the full video, so the close comes without a reward.
  acceptWithoutReward(true, 2.0);
}

}  // namespace
}  // namespace pobo
