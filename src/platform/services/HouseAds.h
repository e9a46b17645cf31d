#pragma once
// House ads: the ad service of builds without a third-party ad network. The "ads" are the
// game's own messages (the fortune wheel, tournaments, inviting friends), drawn by the game
// over everything (desktop/HouseAdOverlay.h).
//
// - Every load takes `loadDelay` seconds of service time, then fills (available) or not, as
//   the per-placement fill setting says; the configuration answers the same way after
//   initialize(). So every branch of the game's ad code can be reached on purpose.
// - A full-screen placement is used up when shown: it shows as a card until close() (the
//   card's close control). An interstitial or video card reports its close; a rewarded video
//   card counts `rewardSeconds` down first, and its close reports the reward as valid only
//   when the countdown had ended, invalid when closed early.
// - The banner, once loaded, stays loaded; shown, it is a strip at the bottom of the screen.
// Time is passed in: the driver calls advance(dt) once per frame on the main thread, also
// while a card holds the game still. Events go through the executor given to initialize().
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/services/AdService.h"

namespace pobo {

struct HouseAdSettings {
  // Placements that fill when loaded; a tag not listed answers "not available".
  std::set<std::string> fill{"banner", "video", "interstitial", "reward"};
  bool configurationFails = false;
  double loadDelay = 1.0;      // seconds from a load (or initialize) to its answer
  double rewardSeconds = 5.0;  // the rewarded video's countdown

  // "banner,video" (commas, blanks ignored; "none" or "" for none) into `fill`. False on an
  // unknown tag.
  bool setFill(const std::string& list);
};

enum class HouseAdKind { Banner, Interstitial, Video, RewardedVideo };

// The full-screen card on show.
struct HouseCard {
  HouseAdKind kind = HouseAdKind::Interstitial;
  std::string tag;
  int message = 0;       // which house message (0 wheel, 1 tournaments, 2 friends)
  double shownFor = 0;   // seconds since it appeared
  double remaining = 0;  // rewarded videos: seconds left on the countdown
  bool watched = false;  // rewarded videos: the countdown has ended
};

class HouseAds : public AdService {
 public:
  static constexpr int kMessages = 3;
  explicit HouseAds(HouseAdSettings settings = {});

  void initialize(Executor mainThread) override;
  void setDataProtection(AdStatus status) override { dataProtection_ = status; }
  void setConsent(AdStatus status) override { consent_ = status; }
  void setAgeRestricted(AdStatus status) override { ageRestricted_ = status; }

  bool isBannerReady(const std::string& tag) const override;
  bool isInterstitialReady(const std::string& tag) const override;
  bool isVideoReady(const std::string& tag) const override;
  bool isRewardedVideoReady(const std::string& tag) const override;

  void loadInterstitial(const std::string& tag) override;
  void loadVideo(const std::string& tag) override;
  void loadRewardedVideo(const std::string& tag) override;
  void requestBanner(const std::string& tag, BannerSize size) override;

  void showBannerAtBottom(const std::string& tag) override;
  void hideBanner(const std::string& tag) override;
  void showInterstitial(const std::string& tag) override;
  void showVideo(const std::string& tag) override;
  void showRewardedVideo(const std::string& tag) override;

  // ---- the driver's side ----
  void advance(double seconds);
  // The card's close control (nothing without a card).
  void close();
  const std::optional<HouseCard>& card() const { return card_; }
  // The banner strip's tag while one is shown.
  const std::optional<std::string>& bannerShown() const { return banner_; }
  bool initialized() const { return initialized_; }
  bool loading(const std::string& tag) const;
  const HouseAdSettings& settings() const { return settings_; }
  HouseAdSettings& settings() { return settings_; }
  AdStatus consent() const { return consent_; }
  AdStatus dataProtection() const { return dataProtection_; }
  AdStatus ageRestricted() const { return ageRestricted_; }

 private:
  struct Placement {
    HouseAdKind kind = HouseAdKind::Interstitial;
    enum class State { Idle, Loading, Ready } state = State::Idle;
    double answerAt = 0;
  };
  bool ready(const std::string& tag, HouseAdKind kind) const;
  void load(const std::string& tag, HouseAdKind kind);
  void show(const std::string& tag, HouseAdKind kind);
  static AdEventInfo info(const std::string& tag, HouseAdKind kind);
  // Queues an event for the main thread (dropped before initialize).
  void post(std::function<void()> fn);

  HouseAdSettings settings_;
  Executor mainThread_;
  bool initialized_ = false;
  std::optional<double> configurationAt_;
  double now_ = 0;
  std::map<std::string, Placement> placements_;
  std::optional<HouseCard> card_;
  std::optional<std::string> banner_;
  int nextMessage_ = 0;
  AdStatus dataProtection_ = AdStatus::Undetermined;
  AdStatus consent_ = AdStatus::Undetermined;
  AdStatus ageRestricted_ = AdStatus::Undetermined;
  // Queued events hold this weakly: one that outlives the service is dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pobo
