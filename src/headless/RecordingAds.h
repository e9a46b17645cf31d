#pragma once
// House ads for tests: the real house-ad service on a clock the test advances, remembering
// every operation the game asked for ("loadVideo video", "showRewardedVideo reward", ...).
// AdsGuard installs one as the game's ad service and removes it again. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/services/HouseAds.h"

namespace pobo {

class RecordingAds : public HouseAds {
 public:
  explicit RecordingAds(HouseAdSettings settings = {}) : HouseAds(std::move(settings)) {}

  void initialize(Executor mainThread) override;
  void setDataProtection(AdStatus status) override;
  void setConsent(AdStatus status) override;
  void setAgeRestricted(AdStatus status) override;
  void loadInterstitial(const std::string& tag) override;
  void loadVideo(const std::string& tag) override;
  void loadRewardedVideo(const std::string& tag) override;
  void requestBanner(const std::string& tag, BannerSize size) override;
  void showBannerAtBottom(const std::string& tag) override;
  void hideBanner(const std::string& tag) override;
  void showInterstitial(const std::string& tag) override;
  void showVideo(const std::string& tag) override;
  void showRewardedVideo(const std::string& tag) override;

  // How often an operation ("showVideo video") was asked for.
  int count(const std::string& call) const;
  std::vector<std::string> calls;
};

class AdsGuard {
 public:
  explicit AdsGuard(HouseAdSettings settings = {});
  ~AdsGuard();
  AdsGuard(const AdsGuard&) = delete;
  AdsGuard& operator=(const AdsGuard&) = delete;
  RecordingAds& operator*() { return *ads_; }
  RecordingAds* operator->() { return ads_.get(); }
  std::shared_ptr<RecordingAds> get() const { return ads_; }

 private:
  std::shared_ptr<RecordingAds> ads_;
};

}  // namespace pobo
