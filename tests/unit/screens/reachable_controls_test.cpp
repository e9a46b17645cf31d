// Controls that a player reaches on screen: the pause control of a game in play, the share
// control of a single game's game over, the settings dialog's outside links (only those whose
// address is set) and the main menu's free-spin notice of a new day. On the real scene.
#include <gtest/gtest.h>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/GameStart.h"
#include "game/GameCode.h"
#include "platform/scene/Scene.h"
#include "platform/services/AppLinks.h"
#include "platform/time/Time.h"
#include "platform/ui/ScrollView.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

using testing::ScreensWorld;

// Gives each call its own store with the language already chosen. ScreensWorld installs it before
// the scene starts, so the English texts checked below don't depend on a default.
std::shared_ptr<MemoryPrefsStore> english() {
  auto store = std::make_shared<MemoryPrefsStore>();
  store->setString("language", "english");
  return store;
}

// False for a missing object as well as for an inactive one, so a mistyped name also reads as "not
// shown". Each name expected hidden is therefore also expected shown at some other point.
bool shown(ScreensWorld& w, const char* name) {
  GameObject* o = w.scene().find(name);
  return o && o->activeInHierarchy();
}

TEST(PauseControl, ShownOnlyInPlayItPausesAndResumeGoesOnWithTheSameGame) {
  ScreensWorld w(english());
  w.step();
  EXPECT_FALSE(shown(w, "pauseButton")) << "not on the menu";
  w.play();
  w.step(60);
  ASSERT_TRUE(shown(w, "pauseButton"));
  // Kept to tell a resumed game from a restarted one, which the score alone could not do.
  const int32_t games = GameCode::gamesPlayed;
  w.click("pauseButton");
  EXPECT_TRUE(w.ui().paused());
  EXPECT_TRUE(Time::paused());
  EXPECT_TRUE(shown(w, "pausePanel"));
  // The panel is up right after the click, but the button's hiding is checked only once a frame
  // has run.
  w.step();
  EXPECT_FALSE(shown(w, "pauseButton")) << "under the pause panel";
  // Read after the pause has taken hold, so the 120 frames that follow must add nothing to it.
  const int32_t score = GameCode::score;
  w.step(120);
  EXPECT_EQ(GameCode::score, score) << "the paused game stands still";
  w.click("pauseResume");
  EXPECT_FALSE(w.ui().paused());
  w.step(150);
  EXPECT_TRUE(shown(w, "pauseButton"));
  EXPECT_EQ(GameCode::gamesPlayed, games) << "the same game goes on";
  // Nobody plays during the 150 frames, so the last life may be lost; growth of the score is
  // required only while lives remain.
  if (GameCode::life > 0) {
    EXPECT_GT(GameCode::score, score);
  }
  // At the game over there is nothing to pause.
  w.game().gameOver();
  w.step();
  EXPECT_FALSE(shown(w, "pauseButton"));
}

TEST(ShareControl, ASingleGameOverSharesThePictureOfTheScore) {
  ScreensWorld w(english());
  // The host and the app id set here must both turn up in the address inside the shared text.
  AppLinks::set({"play.google.com", "com.pobo.game", "", "", "", "", ""});
  w.play();
  w.game().gameOver();
  w.step();
  ASSERT_TRUE(shown(w, "shareButton"));
  EXPECT_FALSE(shown(w, "royalResultText"));
  w.click("shareButton");
  // The click only starts the sharing; frames and then time must pass before the picture and the
  // request are looked for.
  w.step(3);
  w.world->runFor(0.6);
  ASSERT_EQ(w.services->capture->captured.size(), 1u);
  const std::string& shot = w.services->capture->captured[0];
  // Compares only what follows the last slash, as the folder may differ between machines.
  EXPECT_EQ(shot.substr(shot.rfind('/') + 1), "pobo_highscore.png");
  ASSERT_EQ(w.services->share->shared.size(), 1u);
  const ShareRequest& r = w.services->share->shared[0];
  EXPECT_EQ(r.subject, "Fam! I challenge you to beat my high score in Pobo");
  EXPECT_NE(r.text.find("https://play.google.com/store/apps/details?id=com.pobo.game"),
            std::string::npos);
  EXPECT_NE(r.imagePath.find("/pobo_highscore.png"), std::string::npos);
  AppLinks::set({});

  // Not in a tournament game: its game over shows the standing instead.
  Multiplayer::type = Multiplayer::GameType::Royal;
  // Ends the game a second time in the same world. No frame runs before the checks, so the call
  // itself must swap the share button for the result text.
  w.game().gameOver();
  EXPECT_FALSE(shown(w, "shareButton"));
  EXPECT_TRUE(shown(w, "royalResultText"));
}

TEST(SettingsLinks, OnlyTheLinksWhoseAddressIsSetAreShownAndEachOpensIt) {
  // One index ties the arrays together: names[i] is shown when set[i] is true and must open
  // urls[i].
  const char* names[] = {"facebookLink", "instagramLink", "appPageLink", "privacyLink"};
  const std::string urls[] = {"https://social.example/pobo", "https://photos.example/pobo",
                              "https://store.example/dev?id=42", "https://pobo.example/privacy"};
  struct Case {
    const char* what;
    bool set[4];
  } cases[] = {{"none (the default)", {false, false, false, false}},
               {"all", {true, true, true, true}},
               {"photos and privacy", {false, true, false, true}},
               {"privacy alone", {false, false, false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case starts with an empty browser record, so addresses opened in one
    // case can't count in the next.
    ScreensWorld w(english());
    AppLinks links;
    links.socialPageUrl = c.set[0] ? urls[0] : "";
    links.photoPageUrl = c.set[1] ? urls[1] : "";
    links.developerPageUrl = c.set[2] ? urls[2] : "";
    links.privacyPolicyUrl = c.set[3] ? urls[3] : "";
    // Must come before the first step, because the scene start runs in that frame.
    AppLinks::set(links);
    w.step();
    w.click("settingsButton");
    ASSERT_TRUE(shown(w, "settingsDialog"));
    std::vector<std::string> opened;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(shown(w, names[i]), c.set[i]) << names[i];
      if (!c.set[i]) continue;
      w.click(names[i]);
      opened.push_back(urls[i]);
    }
    // Comparing whole lists checks order and count too: "photos and privacy" must give exactly
    // urls[1], then urls[3].
    EXPECT_EQ(w.services->browser->opened, opened);
    // The group around the links follows them: hidden in the first case, shown in the other three.
    EXPECT_EQ(shown(w, "settingsLinks"), c.set[0] || c.set[1] || c.set[2] || c.set[3]);
    AppLinks::set({});
  }
}

TEST(FreeSpinNotice, ANewDaysSpinIsAnnouncedOnTheMenuAndOpensTheShopAtTheWheel) {
  ScreensWorld w(english());
  w.step();
  ASSERT_NE(GameCode::fb, nullptr);
  EXPECT_FALSE(shown(w, "freeSpinIcon"));
  GameCode::fb->resetSpins();  // the new day's bookkeeping
  // No step in between: the notice must appear within resetSpins itself, not a frame later.
  ASSERT_TRUE(shown(w, "freeSpinIcon"));
  EXPECT_EQ(w.scene().find("freeSpinIcon")->parent()->name, "menuPanel");
  FBHolder::userName = "Ann";
  w.click("freeSpinIcon");
  EXPECT_FALSE(shown(w, "freeSpinIcon"));
  ASSERT_TRUE(shown(w, "shopPanel"));
  GameObject* view = w.ui().shopView;
  ASSERT_NE(view, nullptr);
  ScrollView* scroller = nullptr;
  // Climbs from the view itself through its parents to the nearest ScrollView; passing the root
  // leaves null, which the assert below catches.
  for (GameObject* o = view; o && !scroller; o = o->parent())
    scroller = o->getComponent<ScrollView>();
  ASSERT_NE(scroller, nullptr);
  // An exact comparison works because the click must set the position outright; no frame runs in
  // which it could glide there.
  EXPECT_EQ(scroller->verticalNormalizedPosition, 0.0f) << "at the wheel";
}

}  // namespace
}  // namespace pobo
