#pragma once
// The ad-mediation service: placements addressed by a text tag ("banner", "video",
// "interstitial", "reward"), a banner at the bottom of the screen, full-screen interstitials
// and videos, and rewarded videos whose end is reported as a validated (or invalid) reward.
//
// Contract:
// - Operations are called on the main thread and return at once; a load reports back through
//   the events. Showing a placement that is not ready does nothing: callers ask first.
// - Every event reaches its handlers on the main thread, through the executor given to
//   initialize(), never on the caller's stack; none is raised before initialize().
// - Handlers are added and removed by id (a component subscribes when it is enabled and
//   unsubscribes when it is disabled); removing one inside an event is safe.
// Desktop builds stand the game's own house ads behind it (platform/services/HouseAds.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/HttpClient.h"

namespace pobo {

// A user-data status of the mediation set-up.
enum class AdStatus { False, True, Undetermined };

enum class BannerSize { Standard };

// What an availability or close event concerns.
struct AdEventInfo {
  std::string tag;
  bool video = false;
  bool interstitial = false;
  bool rewardedVideo = false;
  bool banner = false;
};

struct RewardInfo {
  std::string tag;
  bool isValid = false;  // the video was watched to its end
};

// A list of handlers of one event. Main thread only.
template <class... Args>
class AdEvent {
 public:
  using Handler = std::function<void(Args...)>;
  int subscribe(Handler h) {
    handlers_.emplace_back(++lastId_, std::move(h));
    return lastId_;
  }
  void unsubscribe(int id) {
    std::erase_if(handlers_, [id](const auto& e) { return e.first == id; });
  }
  size_t size() const { return handlers_.size(); }
  // Calls every handler subscribed now; one removed by an earlier handler is skipped.
  void emit(Args... args) {
    auto copy = handlers_;
    for (auto& [id, h] : copy)
      if (subscribed(id)) h(args...);
  }

 private:
  bool subscribed(int id) const {
    for (auto& e : handlers_)
      if (e.first == id) return true;
    return false;
  }
  std::vector<std::pair<int, Handler>> handlers_;
  int lastId_ = 0;
};

class AdService {
 public:
  virtual ~AdService() = default;

  // Starts the service; the configuration event follows (loaded or failed).
  virtual void initialize(Executor mainThread) = 0;
  virtual void setDataProtection(AdStatus status) = 0;
  virtual void setConsent(AdStatus status) = 0;
  virtual void setAgeRestricted(AdStatus status) = 0;

  virtual bool isBannerReady(const std::string& tag) const = 0;
  virtual bool isInterstitialReady(const std::string& tag) const = 0;
  virtual bool isVideoReady(const std::string& tag) const = 0;
  virtual bool isRewardedVideoReady(const std::string& tag) const = 0;

  virtual void loadInterstitial(const std::string& tag) = 0;
  virtual void loadVideo(const std::string& tag) = 0;
  virtual void loadRewardedVideo(const std::string& tag) = 0;
  virtual void requestBanner(const std::string& tag, BannerSize size) = 0;

  virtual void showBannerAtBottom(const std::string& tag) = 0;
  virtual void hideBanner(const std::string& tag) = 0;
  virtual void showInterstitial(const std::string& tag) = 0;
  virtual void showVideo(const std::string& tag) = 0;
  virtual void showRewardedVideo(const std::string& tag) = 0;

  // ---- events ----
  AdEvent<> configurationLoaded;
  AdEvent<const std::string&> configurationFailed;  // the error
  AdEvent<const AdEventInfo&> adAvailable;
  AdEvent<const AdEventInfo&> adNotAvailable;
  AdEvent<const AdEventInfo&> adClosed;
  AdEvent<const RewardInfo&> rewardedVideoValidated;
};

// The service the game talks to (none: nothing is ever ready). Set by the app or a test
// before the scene starts; main thread.
class Ads {
 public:
  static std::shared_ptr<AdService> service();
  static void setService(std::shared_ptr<AdService> service);
};

}  // namespace pobo
