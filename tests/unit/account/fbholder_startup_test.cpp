// Start-up: the connectivity check, the one-time network set-up, the country lookup.
#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "game/GameCode.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using StartUp = AccountFlow;

// Wraps a body in a 200 answer without checking it, so a page that is not JSON can be served the
// same way.
HttpResponse jsonAnswer(const std::string& body) {
  HttpResponse r;
  r.status = 200;
  r.body = body;
  return r;
}

// The first successful check brings the network set-up with it; the later ones must not repeat it,
// or ads, messaging and the country lookup would start twice.
TEST_F(StartUp, OnlineStartSetsUpTheNetworkOnce) {
  startGame();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
  EXPECT_EQ(GameCode::fb, fb_);
  EXPECT_TRUE(fb_->connected);
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  EXPECT_TRUE(FBHolder::reference.valid());
  EXPECT_TRUE(FBHolder::referenceList.valid());
  EXPECT_EQ(FBHolder::myCountry, "Ghana");
  EXPECT_EQ(FBHolder::invReward, 0);
  EXPECT_EQ(FBHolder::curDay, 14);
  EXPECT_EQ(FBHolder::yesterday, 13);
  EXPECT_TRUE(log_->contains("Country Does'nt need consent"));
  EXPECT_TRUE(log_->contains("Firebase Cloud Messaging Dependency valid"));
  EXPECT_EQ(TestFBHolder::calls.ads, 1);
  EXPECT_EQ(TestFBHolder::calls.messaging, 1);
  // Later checks (any Part's) only probe.
  EXPECT_TRUE(FBHolder::CheckForInternetConnection());
  EXPECT_TRUE(FBHolder::CheckForInternetConnection());
  // Gives a wrongly repeated set-up some frames to show itself before the requests are counted.
  world_->step(5);
  EXPECT_EQ(count("GET", "/json"), 1);
  // One probe from the start-up and one from each of the two calls above make 3, against a single
  // country lookup.
  EXPECT_EQ(count("GET", "/generate_204"), 3);
  EXPECT_EQ(log_->count("Locating Country..."), 1);
  EXPECT_EQ(log_->count("FB init done"), 1);
}

TEST_F(StartUp, OfflineStartWaitsForTheNextSuccessfulCheck) {
  // Just the probe is refused. The country lookup would be answered, so its count of 0 below shows
  // that it was not even tried.
  net_->setRule([](const HttpRequest& r) {
    return r.path() == "/generate_204" ? Fault::Refused : Fault::None;
  });
  startGame();
  world_->step(10);
  EXPECT_TRUE((*recording_)->toasts->contains("No Internet Connection"));
  // Loading must count as done while offline too, or the player would be stuck behind the overlay.
  EXPECT_TRUE(UI::doneLoading);
  EXPECT_FALSE(fb_->connected);
  EXPECT_FALSE(FBHolder::reference.valid());
  EXPECT_EQ(count("GET", "/json"), 0);
  EXPECT_FALSE(log_->contains("Locating Country..."));
  EXPECT_FALSE(log_->contains("FB init done"));
  EXPECT_EQ(GameCode::fb, fb_);  // published all the same

  // The profile button while offline runs the check, and on success the set-up.
  net_->setRule({});
  fb_->openProfile();
  // Already true with no frame run in between: the check finishes inside openProfile(), while the
  // set-up it sets going needs the frames waited for below.
  EXPECT_TRUE(fb_->connected);
  ASSERT_TRUE(stepUntil([&] { return log_->contains("No Facebook Login on this device"); }));
  // One more check after the late set-up; the counts below must stay at 1.
  EXPECT_TRUE(FBHolder::CheckForInternetConnection());
  world_->step(5);
  EXPECT_EQ(count("GET", "/json"), 1);
  EXPECT_EQ(log_->count("Locating Country..."), 1);
  EXPECT_EQ(log_->count("FB init done"), 1);
  EXPECT_EQ(TestFBHolder::calls.ads, 1);
  EXPECT_TRUE(FBHolder::reference.valid());
  EXPECT_EQ(prompt_.asked, 0);  // the first press only checked
}

TEST_F(StartUp, CountryDecidesTheReferralBonus) {
  struct Case {
    const char* answer;
    const char* country;
    int invReward;
    bool consentLine;
  };
  // The bonus depends on the exact country name, so "Germany" gives 2 and "germany" 0. The consent
  // line is a separate decision: the United States has both the bonus and the line, Germany the
  // bonus alone, Nigeria the line alone. An unreadable answer gives neither.
  const Case cases[] = {
      {R"({"country":"United Kingdom","continent":"Europe","city":"Leeds"})", "United Kingdom", 2,
       false},
      {R"({"country":"United States","continent":"North America","city":"Austin"})",
       "United States", 2, true},
      {R"({"country":"Germany","continent":"Europe","city":"Bonn"})", "Germany", 2, false},
      {R"({"country":"germany","continent":"Europe","city":"Bonn"})", "germany", 0, false},
      {R"({"country":"Nigeria","continent":"Africa","city":"Lagos"})", "Nigeria", 0, true},
      {"<html>captive portal</html>", "", 0, false},  // unreadable: start-up goes on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Has to be in place before the restart, since the lookup belongs to the start-up.
    answerGeolocation(jsonAnswer(c.answer));
    restartGame();
    ASSERT_TRUE(stepUntil([&] { return log_->contains("FB init done"); }));
    EXPECT_EQ(FBHolder::myCountry, c.country);
    EXPECT_EQ(FBHolder::invReward, c.invReward);
    EXPECT_EQ(log_->contains("Country badass"), c.invReward == 2);
    EXPECT_EQ(log_->contains("Country Does'nt need consent"), c.consentLine);
    // Without this the next pass would find the old "FB init done" at once and check the country
    // too early.
    log_->clear();
  }
}

// The lookup's failure is logged with the transport's own text, and the set-up still runs to its
// end with a valid database reference and no bonus.
TEST_F(StartUp, FailedCountryLookupLeavesTheCountryEmpty) {
  net_->setRule(
      [](const HttpRequest& r) { return r.path() == "/json" ? Fault::Refused : Fault::None; });
  startGame();
  ASSERT_TRUE(stepUntil([&] { return log_->contains("FB init done"); }));
  EXPECT_TRUE(log_->contains(std::string("error : ") + FaultyTransport::refusedText()));
  EXPECT_EQ(FBHolder::myCountry, "");
  EXPECT_EQ(FBHolder::invReward, 0);
  EXPECT_TRUE(FBHolder::reference.valid());
}

}  // namespace
}  // namespace pobo::test
