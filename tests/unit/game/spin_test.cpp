// The fortune wheel on the real scene, turned by the fixed step: costs, the daily limit, the
// prize table at its bounds, the push the backend drew, and the prize shown on the award
// panel. A stand-in backend answers each spin as the real one draws it.
#include <algorithm>
#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "cloud/backend/WheelSpin.h"
#include "competitions/HttpUtil.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingAds.h"
#include "headless/RecordingServices.h"
#include "menu_with_ads.h"
#include "platform/http/InProcessTransport.h"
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

// Turns the fortune wheel step by step and follows a spin from the button to the award panel. A
// press uses a free spin or asks for a rewarded video, and once the wheel turns, its speed in
// SpinScript::angle rises and falls until turn goes false. The resting position then decides
// GameCode::rewardAmount and rewardType, which game_->claim() collects. The counters spins and
// maxSpins are static, so tests set them before pressing. Tests of the prize table and the push
// skip the press and put the wheel straight into its slow phase with standAt.
constexpr const char* kLimit = "You have reached your Spin limit for today, Come back tomorrow :)";

// The menu with the shop open at the wheel; ads set up and loaded.
class SpinTest : public ::testing::Test {
 protected:
  SpinTest() : menu_(quickAds(), 9), services_(menu_.services), ui_(menu_.ui), game_(menu_.game) {
    ui_->shopPanel->setActive(true);
    steps(1);
    wheel_ = menu_.world->scene().findComponent<SpinScript>();
    // A signed-in player whose spins a stand-in backend draws.
    FBHolder::userName = "ada";
    FBHolder::userID = "ada-uid";
    auto backend = std::make_shared<BackendConnection>();
    backend->baseUrl = "http://backend.test";
    backend->http = std::make_shared<InProcessTransport>([this](const HttpRequest& r) {
      HttpResponse out;
      out.status = 200;
      const cloud::backend::WheelDraw d = cloud::backend::drawWheel(++seed_, 0, 0);
      const float z = cloud::backend::wheelStop(d);
      const auto prize = cloud::backend::wheelPrize(z);
      nlohmann::json wheel = {{"startZ", d.startZ},
                              {"steps", d.steps},
                              {"push", {d.push[0], d.push[1]}},
                              {"extra", {d.extra[0], d.extra[1]}},
                              {"z", z},
                              {"cash", prize.cash},
                              {"amount", prize.amount}};
      out.body =
          nlohmann::json{{"message", "Spin"}, {"isSuccessful", true}, {"wheel", wheel}}.dump();
      if (r.path() != "/economy/spin") out.status = 404;
      return out;
    });
    HttpUtil::configure(backend);
  }
  ~SpinTest() override { HttpUtil::configure(nullptr); }
  // Frames until the backend's answer turns the wheel.
  bool answered(int limit = 600) {
    for (int i = 0; i < limit && wheel_->awaiting; ++i) steps(1);
    return !wheel_->awaiting;
  }
  static HouseAdSettings quickAds() {
    HouseAdSettings s;
    s.loadDelay = 0.2;
    return s;
  }
  // Frames of one fixed step each.
  void steps(int n) { menu_.frames(n, Time::fixedDeltaTime); }
  // Steps until the wheel stands still; false if it never does.
  bool untilStopped(int limit = 3000) {
    for (int i = 0; i < limit; ++i) {
      if (!wheel_->turn) return true;
      steps(1);
    }
    return false;
  }
  void pressSpin() { menu_.world->scene().find("spinButton")->getComponent<Button>()->click(); }
  // The wheel at rest at z with `speed`, about to take a step of the turning.
  void standAt(float z, float speed) {
    wheel_->wheel->transform().setLocalRotationZ(z);
    wheel_->turn = true;
    wheel_->angle = speed;
    wheel_->slow = true;
    wheel_->ended = true;
    wheel_->pushed = false;
    wheel_->counter = 500;
    wheel_->time = 100;
  }

  std::atomic<uint64_t> seed_{41};
  testing::MenuWithAds menu_;
  RecordingServicesGuard& services_;
  UI* ui_;
  GameCode* game_;
  SpinScript* wheel_ = nullptr;
  LogCapture log_;
};

TEST_F(SpinTest, TheWheelIsInTheShopAndItsBadgeShowsWhenASpinNeedsAVideo) {
  ASSERT_NE(wheel_, nullptr);
  EXPECT_TRUE(wheel_->videoIcon->activeSelf()) << "no free spin at program start";
  SpinScript::spins = 1;
  SpinScript::maxSpins = 15;
  pressSpin();
  EXPECT_TRUE(wheel_->turn);
  EXPECT_TRUE(wheel_->videoIcon->activeSelf()) << "the free spin is used";
}

TEST_F(SpinTest, AFreeSpinTurnsUpAndDownAndPaysThePrizeUnderThePointer) {
  SpinScript::spins = 1;
  SpinScript::maxSpins = 15;
  ui_->freeSpinIcon->setActive(true);
  pressSpin();
  EXPECT_FALSE(ui_->freeSpinIcon->activeSelf());
  EXPECT_EQ(SpinScript::spins, 0);
  EXPECT_EQ(SpinScript::maxSpins, 14);
  EXPECT_EQ(Prefs::getInt("max_spins"), 14);
  EXPECT_TRUE(log_.contains("14 spins left today"));
  ASSERT_TRUE(answered());
  ASSERT_TRUE(wheel_->time >= 100 && wheel_->time <= 179) << wheel_->time;
  EXPECT_TRUE(log_.contains("Spin for " + std::to_string(wheel_->time)));
  auto played = [&](const std::string& clip) {
    auto clips = menu_.world->audio().clipsPlayed();
    return std::count(clips.begin(), clips.end(), clip);
  };
  EXPECT_EQ(played("spin"), 1);
  const int time = wheel_->time;
  float top = 0;
  for (int i = 0; i < 3000 && wheel_->turn; ++i) {
    steps(1);
    top = std::max(top, wheel_->angle);
  }
  ASSERT_FALSE(wheel_->turn) << "the wheel stops";
  // Rises by 2 a step up to step `time`, then falls by 2 a step.
  EXPECT_FLOAT_EQ(top, 350.0f + 2.0f * static_cast<float>(time - 1));
  EXPECT_EQ(played("spin_end"), 1) << "the closing sound, once";
  const float z = wheel_->wheelAngle();
  const SpinScript::Prize prize = SpinScript::prizeAt(z);
  EXPECT_TRUE(log_.anyContains("End Spin @ Z="));
  EXPECT_TRUE(ui_->awardPanel->activeInHierarchy());
  EXPECT_EQ(GameCode::rewardAmount, prize.amount);
  EXPECT_EQ(GameCode::rewardType, prize.kind == SpinScript::Prize::Kind::Cash ? 1 : 2);
  EXPECT_EQ(ui_->awardAmount->text, "+ " + std::to_string(prize.amount));
  if (prize.kind == SpinScript::Prize::Kind::Cash) {
    EXPECT_EQ(GameCode::cashDetails, " from Fortune Wheel!");
  }
  EXPECT_TRUE(wheel_->videoIcon->activeSelf());
}

TEST_F(SpinTest, FifteenSpinsADayThenTheLimitEvenWithFreeSpinsLeft) {
  SpinScript::spins = 20;
  SpinScript::maxSpins = 15;
  for (int i = 0; i < 15; ++i) {
    pressSpin();
    ASSERT_TRUE(wheel_->turn) << "spin " << i + 1;
    ASSERT_TRUE(answered()) << "spin " << i + 1;
    ASSERT_TRUE(untilStopped()) << "spin " << i + 1;
    game_->claim();
  }
  EXPECT_EQ(Prefs::getInt("max_spins"), 0);
  EXPECT_EQ(SpinScript::spins, 5);
  const size_t sounds = menu_.world->audio().clipsPlayed().size();
  pressSpin();
  EXPECT_FALSE(wheel_->turn);
  EXPECT_TRUE(services_->toasts->contains(kLimit));
  EXPECT_EQ(SpinScript::spins, 5);
  EXPECT_EQ(menu_.world->audio().clipsPlayed().size(), sounds) << "no sound";
  EXPECT_EQ(menu_.house().count("showRewardedVideo reward"), 0) << "no ad";
}

TEST_F(SpinTest, APressWhileTurningIsIgnored) {
  SpinScript::spins = 2;
  SpinScript::maxSpins = 15;
  pressSpin();
  steps(10);
  pressSpin();
  EXPECT_TRUE(log_.contains("Still turning fam..."));
  // Both counters fell by one, not two, so the second press cost nothing.
  EXPECT_EQ(SpinScript::spins, 1);
  EXPECT_EQ(SpinScript::maxSpins, 14);
}

TEST_F(SpinTest, NoSpinIsUsedWhenTheVideoIsUnavailable) {
  SpinScript::spins = 0;
  SpinScript::maxSpins = 15;
  // Stored by hand so that the check at the end can tell an untouched value from one that was
  // spent.
  Prefs::setInt("max_spins", 15);
  game_->setupAds();
  steps(5);  // configured; the reward loads only 3 s later
  pressSpin();
  EXPECT_TRUE(services_->toasts->contains(
      "Video Ad was unable to load, check internet connection and try again"));
  EXPECT_FALSE(wheel_->turn);
  EXPECT_EQ(SpinScript::maxSpins, 15);
  EXPECT_EQ(Prefs::getInt("max_spins"), 15);
  // The press has already marked the reward as a spin, although no video could be shown.
  EXPECT_EQ(GameCode::rewardMode, GameCode::RewardMode::Spin);
}

TEST_F(SpinTest, AWatchedVideoStartsTheSpinAndAnEarlyCloseDoesNot) {
  SpinScript::spins = 0;
  SpinScript::maxSpins = 15;
  game_->setupAds();
  steps(200);  // 4 s: the reward has loaded
  pressSpin();
  ASSERT_TRUE(menu_.house().card());
  steps(50);
  menu_.house().close();
  steps(2);
  EXPECT_FALSE(wheel_->turn) << "closed after 1 s";
  EXPECT_EQ(SpinScript::maxSpins, 15);
  steps(60);  // loaded again
  pressSpin();
  ASSERT_TRUE(menu_.house().card());
  steps(260);
  menu_.house().close();
  steps(2);
  EXPECT_TRUE(wheel_->turn);
  ASSERT_TRUE(answered());
  EXPECT_FALSE(GameCode::videoTicket.empty());
  EXPECT_EQ(SpinScript::maxSpins, 14);
  EXPECT_EQ(SpinScript::spins, 0);
}

TEST_F(SpinTest, ANewDayAddsAFreeSpinToTheOneLeftAndAllowsFifteen) {
  FBHolder* fb = FBHolder::current();
  ASSERT_NE(fb, nullptr);
  SpinScript::spins = 1;
  SpinScript::maxSpins = 3;
  fb->resetSpins();
  // The free spin is added to the one left, 1 + 1, while the daily limit is set anew: 3 becomes
  // 15, not 18.
  EXPECT_EQ(SpinScript::spins, 2);
  EXPECT_EQ(SpinScript::maxSpins, 15);
  EXPECT_EQ(Prefs::getInt("max_spins"), 15);
}

TEST_F(SpinTest, StopsAtTheBoundsPayTheLowerSegment) {
  struct Case {
    float z;
    SpinScript::Prize prize;
  };
  using K = SpinScript::Prize::Kind;
  // A bound belongs to the segment below it: exactly 60 pays 5 gems, while the next float above 60
  // pays 75. In the same way 330 pays 50 gems and 330.5 pays 25.
  const Case cases[] = {{60.0f, {K::Gems, 5}},   {std::nextafter(60.0f, 99.0f), {K::Gems, 75}},
                        {30.0f, {K::Cash, 100}}, {0.0f, {K::Cash, 100}},
                        {330.5f, {K::Gems, 25}}, {330.0f, {K::Gems, 50}},
                        {150.0f, {K::Cash, 50}}, {240.01f, {K::Cash, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    standAt(c.z, 0);        // a step of speed 0: it stops where it stands
    wheel_->pushed = true;  // decided earlier in the spin
    steps(1);
    ASSERT_FALSE(wheel_->turn);
    EXPECT_EQ(wheel_->wheelAngle(), c.z);
    EXPECT_EQ(GameCode::rewardAmount, c.prize.amount);
    EXPECT_EQ(GameCode::rewardType, c.prize.kind == K::Cash ? 1 : 2);
    // Collected before the next position is tried, so the cases do not run into each other.
    game_->claim();
  }
}

// The share of drawn spins pushed in a window: 1/2, 2/3, 3/4 and 7/8 by cash balance, 2000
// draws each, within four standard deviations; the wheel takes the drawn push as it passes
// 100 degrees per second in its window.
TEST_F(SpinTest, ThePushComesWithAChanceThatGrowsWithTheCashBalance) {
  struct Case {
    double cash;
    double p;
  };
  const int n = 2000;
  for (const Case& c : {Case{0, 1.0 / 2}, Case{1500, 2.0 / 3}, Case{3999, 3.0 / 4},
                        Case{4000, 7.0 / 8}, Case{90000, 7.0 / 8}}) {
    int pushed = 0;
    for (int i = 0; i < n; ++i) {
      auto d = cloud::backend::drawWheel(1000 + static_cast<uint64_t>(i), 0, c.cash);
      pushed += d.push[0];
      EXPECT_GE(d.extra[0], 53);
      EXPECT_LE(d.extra[0], 73);
    }
    const double sd = std::sqrt(n * c.p * (1 - c.p));
    EXPECT_NEAR(pushed, n * c.p, 4 * sd) << "cash " << c.cash;
  }
  for (bool push : {true, false}) {
    standAt(40.0f - 99.0f * Time::fixedDeltaTime, 99);
    wheel_->pushes[0] = push;
    wheel_->extras[0] = 60;
    steps(1);
    ASSERT_NEAR(wheel_->wheelAngle(), 40.0f, 0.01f);
    ASSERT_TRUE(wheel_->pushed);
    EXPECT_FLOAT_EQ(wheel_->angle, push ? 99 + 60 - 2 : 97);
  }
}

TEST_F(SpinTest, NoPushOutsideTheTwoWindowsAndOnlyOncePerSpin) {
  wheel_->pushes[0] = wheel_->pushes[1] = true;
  wheel_->extras[0] = wheel_->extras[1] = 60;
  for (float z : {10.0f, 100.0f, 200.0f, 300.0f}) {
    standAt(z, 99);
    steps(1);
    EXPECT_FLOAT_EQ(wheel_->angle, 97) << z;
  }
  // Decided once: a wheel still slow in the window later is not pushed again.
  standAt(165, 99);
  steps(1);
  wheel_->angle = 99;
  wheel_->wheel->transform().setLocalRotationZ(165);
  steps(1);
  EXPECT_FLOAT_EQ(wheel_->angle, 97);
}

}  // namespace
}  // namespace pobo
