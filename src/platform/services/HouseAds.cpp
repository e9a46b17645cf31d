/*
 * Simulates an ad network on a clock that moves only through advance(). A load marks its placement
 * Loading with an answer time; advance() settles it to Ready or back to Idle and posts the
 * matching event. Showing a Ready full-screen placement creates the single card, and close()
 * removes it and posts the outcome. Placements are keyed by tag and shared by the four ad kinds.
 * Loads made before initialize() are ignored, so it has to come first.
 */
#include "platform/services/HouseAds.h"

#include <sstream>

#include "platform/log/Log.h"

namespace pobo {

namespace {
const char* const kTags[] = {"banner", "video", "interstitial", "reward"};
}

// Parses into a local set and replaces `fill` only at the end, so an unknown tag leaves the old
// setting untouched. " banner, ,video" gives {banner, video}. "none" is skipped rather than
// clearing the list, so "none,video" still gives {video}.
bool HouseAdSettings::setFill(const std::string& list) {
  std::set<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto b = item.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    item = item.substr(b, item.find_last_not_of(" \t") - b + 1);
    if (item == "none") continue;
    bool known = false;
    for (const char* t : kTags) known = known || item == t;
    if (!known) return false;
    out.insert(item);
  }
  fill = std::move(out);
  return true;
}

HouseAds::HouseAds(HouseAdSettings settings) : settings_(std::move(settings)) {}

void HouseAds::post(std::function<void()> fn) {
  if (!mainThread_) return;
  // The lambdas passed in capture `this`; once the service is destroyed the weak pointer has
  // expired and they are not run.
  std::weak_ptr<int> alive = alive_;
  mainThread_([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void HouseAds::initialize(Executor mainThread) {
  mainThread_ = std::move(mainThread);
  // A repeated call replaces the executor but does not schedule a second configuration answer.
  if (initialized_) return;
  initialized_ = true;
  configurationAt_ = now_ + settings_.loadDelay;
}

AdEventInfo HouseAds::info(const std::string& tag, HouseAdKind kind) {
  AdEventInfo i;
  i.tag = tag;
  i.banner = kind == HouseAdKind::Banner;
  i.interstitial = kind == HouseAdKind::Interstitial;
  i.video = kind == HouseAdKind::Video;
  i.rewardedVideo = kind == HouseAdKind::RewardedVideo;
  return i;
}

bool HouseAds::ready(const std::string& tag, HouseAdKind kind) const {
  auto it = placements_.find(tag);
  return it != placements_.end() && it->second.kind == kind &&
         it->second.state == Placement::State::Ready;
}

bool HouseAds::loading(const std::string& tag) const {
  auto it = placements_.find(tag);
  return it != placements_.end() && it->second.state == Placement::State::Loading;
}

bool HouseAds::isBannerReady(const std::string& tag) const {
  return ready(tag, HouseAdKind::Banner);
}
bool HouseAds::isInterstitialReady(const std::string& tag) const {
  return ready(tag, HouseAdKind::Interstitial);
}
bool HouseAds::isVideoReady(const std::string& tag) const {
  return ready(tag, HouseAdKind::Video);
}
bool HouseAds::isRewardedVideoReady(const std::string& tag) const {
  return ready(tag, HouseAdKind::RewardedVideo);
}

void HouseAds::load(const std::string& tag, HouseAdKind kind) {
  if (!initialized_) return;  // a network would refuse too
  Placement& p = placements_[tag];
  // A second load of the same kind keeps the first answer time, or the ad already Ready. A
  // different kind takes the tag over and starts again.
  if (p.state != Placement::State::Idle && p.kind == kind) return;  // already on its way
  p.kind = kind;
  p.state = Placement::State::Loading;
  p.answerAt = now_ + settings_.loadDelay;
}

void HouseAds::loadInterstitial(const std::string& tag) {
  load(tag, HouseAdKind::Interstitial);
}
void HouseAds::loadVideo(const std::string& tag) {
  load(tag, HouseAdKind::Video);
}
void HouseAds::loadRewardedVideo(const std::string& tag) {
  load(tag, HouseAdKind::RewardedVideo);
}
void HouseAds::requestBanner(const std::string& tag, BannerSize) {
  load(tag, HouseAdKind::Banner);
}

void HouseAds::showBannerAtBottom(const std::string& tag) {
  if (isBannerReady(tag)) banner_ = tag;
}

void HouseAds::hideBanner(const std::string& tag) {
  // Only the banner on show can be hidden by its tag; its placement stays Ready, so it can be
  // shown again without a load.
  if (banner_ == tag) banner_.reset();
}

void HouseAds::show(const std::string& tag, HouseAdKind kind) {
  // A show that comes too early, or while another card is up, is dropped without an event and does
  // not use up the placement.
  if (card_ || !ready(tag, kind)) return;
  placements_[tag].state = Placement::State::Idle;  // used up
  HouseCard c;
  c.kind = kind;
  c.tag = tag;
  c.message = nextMessage_;
  // The rotation is shared by all card kinds: 0, 1, 2, then 0 again.
  nextMessage_ = (nextMessage_ + 1) % kMessages;
  c.remaining = kind == HouseAdKind::RewardedVideo ? settings_.rewardSeconds : 0;
  card_ = c;
  Log::info("House ad shown: " + tag);
}

void HouseAds::showInterstitial(const std::string& tag) {
  show(tag, HouseAdKind::Interstitial);
}
void HouseAds::showVideo(const std::string& tag) {
  show(tag, HouseAdKind::Video);
}
void HouseAds::showRewardedVideo(const std::string& tag) {
  show(tag, HouseAdKind::RewardedVideo);
}

void HouseAds::advance(double seconds) {
  now_ += seconds;
  if (configurationAt_ && now_ >= *configurationAt_) {
    // Cleared so that the configuration answers once, not on every later frame.
    configurationAt_.reset();
    if (settings_.configurationFails)
      post([this] { configurationFailed.emit("the house-ad configuration is set to fail"); });
    else
      post([this] { configurationLoaded.emit(); });
  }
  for (auto& [tag, p] : placements_) {
    if (p.state != Placement::State::Loading || now_ < p.answerAt) continue;
    // The fill list is read when the answer falls due, not at the load, so a change through
    // settings() in between decides the outcome.
    const bool fills = settings_.fill.count(tag) > 0;
    // An unfilled placement returns to Idle, which lets load() accept a retry.
    p.state = fills ? Placement::State::Ready : Placement::State::Idle;
    AdEventInfo i = info(tag, p.kind);
    if (fills)
      post([this, i] { adAvailable.emit(i); });
    else
      post([this, i] { adNotAvailable.emit(i); });
  }
  if (card_) {
    card_->shownFor += seconds;
    if (card_->kind == HouseAdKind::RewardedVideo && !card_->watched) {
      card_->remaining -= seconds;
      if (card_->remaining <= 0) {
        // A frame rarely ends exactly on zero: 0.010 left minus a 0.016 frame gives -0.006, which
        // is clamped here.
        card_->remaining = 0;
        card_->watched = true;
      }
    }
  }
}

void HouseAds::close() {
  if (!card_) return;
  // Copied because the events need the card's fields after the reset. With the card gone before
  // anything is posted, a handler can already show the next one.
  HouseCard c = *card_;
  card_.reset();
  Log::info("House ad closed: " + c.tag);
  if (c.kind == HouseAdKind::RewardedVideo) {
    // The reward result is posted before the close event.
    RewardInfo r{c.tag, c.watched};
    post([this, r] { rewardedVideoValidated.emit(r); });
  }
  AdEventInfo i = info(c.tag, c.kind);
  post([this, i] { adClosed.emit(i); });
}

}  // namespace pobo
