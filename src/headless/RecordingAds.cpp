/*
 * Writes each ad operation down as text and then passes it to the house-ad service, so a test can
 * check both the order of requests and their effects. An entry is the operation's name, followed
 * by its tag or status if it has one. The guard shares ownership of the recorder with the game's
 * ad registry while it is installed.
 */
#include "headless/RecordingAds.h"

#include <algorithm>

namespace pobo {

namespace {
const char* statusName(AdStatus s) {
  switch (s) {
    case AdStatus::False:
      return "false";
    case AdStatus::True:
      return "true";
    case AdStatus::Undetermined:
      break;
  }
  return "undetermined";
}
}  // namespace

void RecordingAds::initialize(Executor mainThread) {
  // The entry is added before the base class acts, here and in the other overrides, so an
  // operation triggered from inside the base call is listed after the one that caused it.
  calls.emplace_back("initialize");
  HouseAds::initialize(std::move(mainThread));
}
void RecordingAds::setDataProtection(AdStatus status) {
  calls.push_back(std::string("setDataProtection ") + statusName(status));
  HouseAds::setDataProtection(status);
}
void RecordingAds::setConsent(AdStatus status) {
  calls.push_back(std::string("setConsent ") + statusName(status));
  HouseAds::setConsent(status);
}
void RecordingAds::setAgeRestricted(AdStatus status) {
  calls.push_back(std::string("setAgeRestricted ") + statusName(status));
  HouseAds::setAgeRestricted(status);
}
void RecordingAds::loadInterstitial(const std::string& tag) {
  calls.push_back("loadInterstitial " + tag);
  HouseAds::loadInterstitial(tag);
}
void RecordingAds::loadVideo(const std::string& tag) {
  calls.push_back("loadVideo " + tag);
  HouseAds::loadVideo(tag);
}
void RecordingAds::loadRewardedVideo(const std::string& tag) {
  calls.push_back("loadRewardedVideo " + tag);
  HouseAds::loadRewardedVideo(tag);
}
void RecordingAds::requestBanner(const std::string& tag, BannerSize size) {
  // The size is left out of the entry, so requests for one tag in different sizes count as the
  // same operation.
  calls.push_back("requestBanner " + tag);
  HouseAds::requestBanner(tag, size);
}
void RecordingAds::showBannerAtBottom(const std::string& tag) {
  calls.push_back("showBannerAtBottom " + tag);
  HouseAds::showBannerAtBottom(tag);
}
void RecordingAds::hideBanner(const std::string& tag) {
  calls.push_back("hideBanner " + tag);
  HouseAds::hideBanner(tag);
}
void RecordingAds::showInterstitial(const std::string& tag) {
  calls.push_back("showInterstitial " + tag);
  HouseAds::showInterstitial(tag);
}
void RecordingAds::showVideo(const std::string& tag) {
  calls.push_back("showVideo " + tag);
  HouseAds::showVideo(tag);
}
void RecordingAds::showRewardedVideo(const std::string& tag) {
  calls.push_back("showRewardedVideo " + tag);
  HouseAds::showRewardedVideo(tag);
}

int RecordingAds::count(const std::string& call) const {
  // Compares whole entries: after "showVideo video", asking for "showVideo" alone gives 0.
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

AdsGuard::AdsGuard(HouseAdSettings settings)
    : ads_(std::make_shared<RecordingAds>(std::move(settings))) {
  Ads::setService(ads_);
}

AdsGuard::~AdsGuard() {
  // Installs null, not whichever service was there before, so guards cannot be nested.
  Ads::setService(nullptr);
}

}  // namespace pobo
