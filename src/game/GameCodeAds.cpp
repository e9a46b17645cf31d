// GameCode: the ad service's set-up and events, the banner, the interstitials between games and
// the rewarded videos with their three rewards.
#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/services/AdService.h"
#include "screens/UI.h"

namespace pobo {

namespace {
// Each placement name goes unchanged into the request, readiness and show calls for its kind of
// ad, so the calls of one kind must keep sharing one constant.
constexpr const char* kBanner = "banner";
constexpr const char* kVideo = "video";
constexpr const char* kInterstitial = "interstitial";
constexpr const char* kReward = "reward";
// Used twice for one reward: showGemAd prepares the amount and finalizeReward pays it out.
constexpr int kGemVideoReward = 20;
}  // namespace

// ---- set-up and events ----

void GameCode::setupAds() {
  // The flag is class-wide, so set-up runs once even if another instance calls this.
  if (adLoaded) return;
  auto ads = Ads::service();
  if (!ads) {
    // Nothing to set up (headless runs): the game goes on as without ads, probing as before.
    Log::info("No ad service");
    return;
  }
  Log::info("Setting up Ads");
  // Ad events change the game state, which belongs to the main thread, so the service gets a
  // dispatcher that brings them there.
  if (Engine* engine = scene().engine())
    ads->initialize(onMainThread(*engine));
  else
    Log::error("No engine to deliver ad events");
  ads->setDataProtection(AdStatus::True);
  ads->setConsent(AdStatus::True);
  ads->setAgeRestricted(AdStatus::True);
  // Means that set-up was done, not that an ad has arrived. The banner and rewarded-video methods
  // do nothing useful until it is set.
  adLoaded = true;
}

void GameCode::onEnable() {
  auto ads = Ads::service();
  // Enabling again with the same service keeps the existing subscriptions; a second set would run
  // each handler twice per event. With a different service, the old subscriptions are dropped
  // first.
  if (!ads || ads == adService_) return;
  onDisable();
  adService_ = ads;
  // The ids are stored by position, and onDisable pairs index 0 to 5 with the events in this same
  // order. Reorder or extend both lists together, including the size check there.
  adSubscriptions_ = {
      ads->configurationLoaded.subscribe([this] { onConfigurationLoaded(); }),
      ads->configurationFailed.subscribe(
          [this](const std::string& e) { onConfigurationFailed(e); }),
      ads->adAvailable.subscribe([this](const AdEventInfo& e) { onAdAvailable(e); }),
      ads->adNotAvailable.subscribe([this](const AdEventInfo& e) { onAdNotAvailable(e); }),
      ads->adClosed.subscribe([this](const AdEventInfo& e) { onAdClosed(e); }),
      ads->rewardedVideoValidated.subscribe(
          [this](const RewardInfo& r) { onRewardedVideoValidated(r); }),
  };
}

void GameCode::onDisable() {
  if (!adService_) return;
  // Unsubscribes from the service remembered at subscription time, since Ads::service() may return
  // another one by now.
  AdService& ads = *adService_;
  if (adSubscriptions_.size() == 6) {
    ads.configurationLoaded.unsubscribe(adSubscriptions_[0]);
    ads.configurationFailed.unsubscribe(adSubscriptions_[1]);
    ads.adAvailable.unsubscribe(adSubscriptions_[2]);
    ads.adNotAvailable.unsubscribe(adSubscriptions_[3]);
    ads.adClosed.unsubscribe(adSubscriptions_[4]);
    ads.rewardedVideoValidated.unsubscribe(adSubscriptions_[5]);
  }
  adSubscriptions_.clear();
  adService_.reset();
}

void GameCode::onConfigurationLoaded() {
  Log::info("Ad service ready");
  // The requests are staggered: interstitial and video at once, the banner after a delay of 2, the
  // rewarded video after 3. The closing log line therefore comes before the last two.
  loadInterstitialAd();
  invoke([this] { loadBannerAd(); }, 2.0f);
  invoke([this] { loadRewardAd(); }, 3.0f);
  Log::info("Finished Setting up Ads");
}

void GameCode::onConfigurationFailed(const std::string& error) {
  Log::error("Ad service configuration failed: " + error);
}

void GameCode::onAdAvailable(const AdEventInfo& e) {
  if (e.video) Log::info("Video Ad available");
  if (e.interstitial) Log::info("Interstitial Ad available");
  if (e.rewardedVideo) Log::info("Rewarded Video Ad available");
  auto ads = Ads::service();
  if (e.banner && ads && ads->isBannerReady(kBanner)) {
    // Set before showBannerAd, which would otherwise request another banner at its end.
    bannerLoaded = true;
    Log::info("Banner Ad loaded");
    showBannerAd();
  }
}

void GameCode::onAdNotAvailable(const AdEventInfo& e) {
  if (e.interstitial)
    Log::info("Interstitial Ad not available");
  else if (e.video)
    Log::info("Video Ad not available");
  else if (e.rewardedVideo)
    Log::info("Rewarded Video Ad not available");
  else if (e.banner)
    Log::info("Banner Ad not available");
}

void GameCode::onAdClosed(const AdEventInfo& e) {
  if (e.interstitial || e.video) {
    Log::info("Interstitial Ad Closed");
    // The restart was held back while the ad was on screen. When no ad could be shown,
    // showInterstitialAd calls restart1 itself.
    restart1();
    loadInterstitialAd();
  }
  if (e.rewardedVideo) {
    // finalizeReward clears this flag, so a close that follows a valid reward does not end the
    // game. Gem and spin videos never set it and only trigger the next load.
    if (reviveVideoShowing_) {
      // Closed without its reward: the offer is gone, so the game ends here.
      reviveVideoShowing_ = false;
      Log::info("Revive video closed without a reward: Game Over");
      gameOver();
    }
    loadRewardAd();
  }
}

void GameCode::onRewardedVideoValidated(const RewardInfo& r) {
  if (r.isValid)
    finalizeReward();
  else
    Log::info("Reward Ad invalid");
}

// ---- banner ----

void GameCode::showBannerAd() {
  Log::info("Showing Banner");
  auto ads = Ads::service();
  // Outside play: the game screen counts only while it shows the game-over panel, so a banner
  // never appears over the tutorial hint and stays through the game.
  UI* ui = Multiplayer::ui;
  // Example: with the tutorial hint up, running is false but the game screen is shown without the
  // game-over panel, so this is true and the banner stays away.
  const bool onGameScreen = ui && ui->gameScreenShown() && !gameOverPanel->activeInHierarchy();
  if (!bannerShowing && adLoaded && !running && !onGameScreen && ads &&
      ads->isBannerReady(kBanner)) {
    ads->showBannerAtBottom(kBanner);
    bannerShowing = true;
  }
  // The request is answered through onAdAvailable, which calls this method again once the banner
  // is ready.
  if (adLoaded && !bannerLoaded) loadBannerAd();
}

void GameCode::hideBannerAd() {
  Log::info("Hiding Banner");
  if (!adLoaded) return;
  if (auto ads = Ads::service()) ads->hideBanner(kBanner);
  // bannerLoaded stays set, so the next showBannerAd can show the banner without a new request.
  bannerShowing = false;
}

void GameCode::loadBannerAd() {
  Log::info("Loading Banner Ad");
  if (auto ads = Ads::service()) ads->requestBanner(kBanner, BannerSize::Standard);
}

// ---- interstitials ----

bool GameCode::isInterstitialReady() {
  auto ads = Ads::service();
  return ads && ads->isVideoReady(kVideo);
}

void GameCode::showInterstitialAd() {
  if (!isInterstitialReady()) {
    // No close event will come without an ad, so the restart has to happen here. adInterval keeps
    // its value on this path.
    restart1();
    loadInterstitialAd();
    return;
  }
  auto ads = Ads::service();
  if (ads->isVideoReady(kVideo)) {
    Log::info("Showing Video AD");
    ads->showVideo(kVideo);
  } else {
    Log::info("Showing Backup Interstitial AD");
    ads->showInterstitial(kInterstitial);
  }
  adInterval = 0;
}

void GameCode::loadInterstitialAd() {
  if (auto ads = Ads::service()) {
    // Each kind is requested only when it is not ready, so repeated calls do not ask again for an
    // ad already held.
    if (!ads->isInterstitialReady(kInterstitial)) ads->loadInterstitial(kInterstitial);
    if (!ads->isVideoReady(kVideo)) ads->loadVideo(kVideo);
  }
  Log::info("Loading Interstitial ADs");
}

// ---- rewarded videos ----

bool GameCode::isRewardAdReady() {
  auto ads = Ads::service();
  if (ads && ads->isRewardedVideoReady(kReward)) {
    Log::info("Reward ad available");
    return true;
  }
  Log::info("Reward ad not available");
  return false;
}

void GameCode::loadRewardAd() {
  if (isRewardAdReady()) return;
  if (auto ads = Ads::service()) ads->loadRewardedVideo(kReward);
  Log::info("Loading Reward AD");
}

void GameCode::showRewardAd() {
  tryShowRewardAd();
}

bool GameCode::tryShowRewardAd() {
  UI* ui = Multiplayer::ui;
  if (!adLoaded) {
    if (ui) ui->showMessage(" Ad hasn't loaded");
    startRoutine(checkOnline());
    return false;
  }
  if (!isRewardAdReady()) {
    if (rewardMode != RewardMode::Revive && ui)
      ui->showMessage("Video Ad was unable to load, check internet connection and try again");
    loadRewardAd();
    return false;
  }
  Log::info("Showing Reward AD");
  // A video that pays gems or a spin starts the backend's countdown with it.
  if (rewardMode != RewardMode::Revive && !FBHolder::userName.empty())
    videoTicket = EconomyClient::ask(
        "video-ticket", {{"purpose", rewardMode == RewardMode::Gems ? "gems" : "spin"}});
  Ads::service()->showRewardedVideo(kReward);
  adInterval = 0;
  return true;
}

void GameCode::showExtraLifeAd() {
  rewardMode = RewardMode::Revive;
  reviveCounter = -1;
  UI* ui = Multiplayer::ui;
  if (ui && ui->extraLifePanel) ui->extraLifePanel->setActive(false);
  if (tryShowRewardAd()) {
    // Set only once the video is showing. A failed attempt falls through to gameOver below, so no
    // later close event has to end that game.
    reviveVideoShowing_ = true;
    return;
  }
  // Nothing else could end this game: the offer is closed and counts no more.
  Log::info("Revive video unavailable: Game Over");
  gameOver();
}

void GameCode::showGemAd() {
  rewardMode = RewardMode::Gems;
  rewardAmount = kGemVideoReward;
  rewardType = 2;
  gemEarned = true;
  // The gem-video panel closes (UI.closeGemAdPanel's effect).
  if (UI* ui = Multiplayer::ui)
    if (ui->gemAdPanel) ui->gemAdPanel->setActive(false);
  showRewardAd();
}

void GameCode::finalizeReward() {
  Log::info("User Rewarded");
  switch (rewardMode) {
    case RewardMode::Revive:
      reviveVideoShowing_ = false;
      revive();
      break;
    case RewardMode::Gems:
      // The prepared gems, again: an award opened while the video played may have replaced
      // the pending one. They count toward today's gems when claimed.
      giveGem(kGemVideoReward, true);
      FBHolder::watched += 1;  // the book counts it too when it pays
      // Paid by the backend once the video's countdown has passed on its clock.
      awardClaim = {"video", {{"ticket", videoTicket}}};
      break;
    case RewardMode::Spin:
      if (SpinScript* wheel = scene().findComponent<SpinScript>())
        wheel->proceedSpin();
      else
        Log::error("No wheel to spin");
      break;
  }
}

}  // namespace pobo
