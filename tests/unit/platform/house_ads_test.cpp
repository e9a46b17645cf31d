// The house-ad service on its own: loads answer after the delay as the fill says, a placement
// is used up when shown, a rewarded video is valid only when its countdown ended, events wait
// for the main thread, and handlers come and go by id.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/services/HouseAds.h"

namespace pobo {
namespace {

// Collects what the service announces as short strings in seen, in order of arrival. The test
// plays the main thread: the service posts into queue, and its events reach seen when drain runs
// them. The handlers capture this, so a Fixture must stay where it was built; queue and seen are
// declared before ads and therefore outlive it.
struct Fixture {
  std::vector<std::function<void()>> queue;  // the main thread's queue
  std::vector<std::string> seen;
  HouseAds ads;
  explicit Fixture(HouseAdSettings s) : ads(std::move(s)) {
    ads.configurationLoaded.subscribe([this] { seen.push_back("loaded"); });
    ads.configurationFailed.subscribe([this](const std::string&) { seen.push_back("failed"); });
    ads.adAvailable.subscribe(
        [this](const AdEventInfo& e) { seen.push_back("available " + e.tag); });
    ads.adNotAvailable.subscribe(
        [this](const AdEventInfo& e) { seen.push_back("not available " + e.tag); });
    ads.adClosed.subscribe([this](const AdEventInfo& e) { seen.push_back("closed " + e.tag); });
    ads.rewardedVideoValidated.subscribe([this](const RewardInfo& r) {
      seen.push_back(std::string(r.isValid ? "valid " : "invalid ") + r.tag);
    });
  }
  void initialize() {
    ads.initialize([this](std::function<void()> fn) { queue.push_back(std::move(fn)); });
  }
  void drain() {
    // The queue is moved out first, so work posted by a running function lands in the emptied
    // queue and waits for the next drain instead of disturbing this loop.
    auto q = std::move(queue);
    queue.clear();
    for (auto& fn : q) fn();
  }
};

HouseAdSettings settings(std::set<std::string> fill, bool fails = false) {
  HouseAdSettings s;
  s.fill = std::move(fill);
  s.configurationFails = fails;
  // The tests step time around these two values: a load answers after 1 s, and a reward counts
  // after 5 s of watching.
  s.loadDelay = 1.0;
  s.rewardSeconds = 5.0;
  return s;
}

TEST(HouseAds, LoadsAnswerAfterTheDelayAsTheFillSaysAndOnTheMainThreadOnly) {
  Fixture f(settings({"video"}));
  f.ads.loadVideo("video");  // before initialize: refused
  f.initialize();
  f.ads.advance(0.9);
  f.drain();
  EXPECT_TRUE(f.seen.empty());
  // 0.9 + 0.2 = 1.1 s passes the 1 s delay; only the configuration answers, as the early load was
  // refused.
  f.ads.advance(0.2);
  EXPECT_TRUE(f.seen.empty()) << "queued, not called on the driver's stack";
  f.drain();
  EXPECT_EQ(f.seen, (std::vector<std::string>{"loaded"}));
  f.ads.loadVideo("video");
  f.ads.loadInterstitial("interstitial");
  f.ads.loadVideo("video");  // already on its way
  f.ads.advance(1.0);
  f.drain();
  // Answers due in the same step come in order of their tags.
  EXPECT_EQ(f.seen,
            (std::vector<std::string>{"loaded", "not available interstitial", "available video"}));
  EXPECT_TRUE(f.ads.isVideoReady("video"));
  EXPECT_FALSE(f.ads.isInterstitialReady("interstitial"));
  EXPECT_FALSE(f.ads.isRewardedVideoReady("video")) << "readiness is by kind too";
}

TEST(HouseAds, AConfigurationSetToFailSaysSo) {
  Fixture f(settings({}, true));
  f.initialize();
  f.ads.advance(2);
  f.drain();
  EXPECT_EQ(f.seen, (std::vector<std::string>{"failed"}));
}

TEST(HouseAds, ShownPlacementsAreUsedUpAndARewardIsValidOnlyAfterItsCountdown) {
  struct Case {
    double watch;
    const char* validation;
  };
  // 4.9 s falls short of the 5 s countdown. 5.01 rather than 5 leaves room for rounding when 100
  // small steps are added up.
  for (const Case& c : {Case{4.9, "invalid reward"}, Case{5.01, "valid reward"}}) {
    Fixture f(settings({"reward"}));
    f.initialize();
    f.ads.loadRewardedVideo("reward");
    f.ads.advance(1.0);
    f.drain();
    f.seen.clear();
    f.ads.showVideo("reward");  // wrong kind: nothing
    EXPECT_FALSE(f.ads.card());
    f.ads.showRewardedVideo("reward");
    ASSERT_TRUE(f.ads.card());
    EXPECT_FALSE(f.ads.isRewardedVideoReady("reward")) << "used up";
    for (int i = 0; i < 100; ++i) f.ads.advance(c.watch / 100);
    f.ads.close();
    EXPECT_FALSE(f.ads.card());
    f.drain();
    // The verdict on the reward arrives before the close event.
    EXPECT_EQ(f.seen, (std::vector<std::string>{c.validation, "closed reward"}));
  }
}

TEST(HouseAds, TheBannerStaysLoadedAndShowsOnlyWhenReady) {
  Fixture f(settings({"banner"}));
  f.initialize();
  f.ads.showBannerAtBottom("banner");
  EXPECT_FALSE(f.ads.bannerShown());
  f.ads.requestBanner("banner", BannerSize::Standard);
  f.ads.advance(1.0);
  f.ads.showBannerAtBottom("banner");
  EXPECT_EQ(f.ads.bannerShown(), "banner");
  f.ads.hideBanner("banner");
  EXPECT_FALSE(f.ads.bannerShown());
  // Hiding does not use the banner up, unlike a rewarded video, which is spent once shown.
  EXPECT_TRUE(f.ads.isBannerReady("banner"));
}

TEST(HouseAds, HandlersGoByIdEvenDuringAnEventAndQueuedEventsOutliveNothing) {
  std::vector<std::function<void()>> queue;
  std::vector<int> calls;
  {
    HouseAds ads(settings({}));
    // Captured by reference because the id is known only after the second subscribe; the first
    // handler reads it when the event fires.
    int second = 0;
    ads.configurationLoaded.subscribe([&] {
      calls.push_back(1);
      ads.configurationLoaded.unsubscribe(second);
    });
    second = ads.configurationLoaded.subscribe([&] { calls.push_back(2); });
    ads.configurationLoaded.emit();
    EXPECT_EQ(calls, (std::vector<int>{1})) << "removed by the first handler, so skipped";
    EXPECT_EQ(ads.configurationLoaded.size(), 1u);
    ads.initialize([&](std::function<void()> fn) { queue.push_back(std::move(fn)); });
    // Time runs past the configuration delay, which queues one event; ads is then destroyed while
    // the queue, declared outside the block, still holds it.
    ads.advance(2);
  }
  ASSERT_EQ(queue.size(), 1u);
  queue.front()();  // the service is gone: dropped
  // Had the dropped event reached the first handler, there would be a second 1.
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(HouseAds, FillListsAreReadAndCheckedByName) {
  HouseAdSettings s;
  EXPECT_TRUE(s.setFill(" banner , reward"));
  EXPECT_EQ(s.fill, (std::set<std::string>{"banner", "reward"}));
  EXPECT_TRUE(s.setFill("none"));
  EXPECT_TRUE(s.fill.empty());
  // One unknown name rejects the whole list; the valid banner in front of it is not taken over
  // either.
  EXPECT_FALSE(s.setFill("banner,popup"));
  EXPECT_TRUE(s.fill.empty()) << "unchanged on a bad list";
}

}  // namespace
}  // namespace pobo
