// The back key (Escape), the pause panel and the question before quitting, on the real scene.
#include <gtest/gtest.h>

#include <map>

#include "account/FBHolder.h"
#include "app/GameStart.h"
#include "platform/physics/Physics2D.h"
#include "platform/services/AppQuit.h"
#include "platform/time/Time.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// A stored language lets a test start on the main menu. With no stored choice the language panel
// is up after the first step, as the first-run test shows.
std::shared_ptr<MemoryPrefsStore> storeWith(const std::string& language) {
  auto store = std::make_shared<MemoryPrefsStore>();
  store->setString("language", language);
  return store;
}

// An object hidden through its parent counts as not shown, and so does a name that is not found. A
// test that expects false therefore also checks true for the same name at some other point.
bool shown(testing::ScreensWorld& w, const char* name) {
  GameObject* o = w.scene().find(name);
  return o && o->activeInHierarchy();
}

// The key press is followed by one frame, in which the scene gets to act on it.
void pressEscape(testing::ScreensWorld& w) {
  w.world->pressKey(Key::Escape);
  w.step();
}

// Everything of a game in play that moves or counts.
struct Snapshot {
  int32_t score = 0, life = 0, gamesPlayed = 0;
  float time = 0, background = 0;
  std::map<int, Vec3> stage;  // instance id -> position, the player included
  // Member by member and exact, floats included: a paused game may not drift even slightly.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(testing::ScreensWorld& w) {
  Snapshot s;
  s.score = GameCode::score;
  s.life = GameCode::life;
  s.gamesPlayed = GameCode::gamesPlayed;
  s.time = Time::time();
  // The height of the background picture stands for its scrolling.
  s.background = w.ui().img->transform().position().y;
  w.scene().visit([&](GameObject& o) {
    // Objects without a rigid body, such as the panels, stay out, so opening the pause panel does
    // not itself change a snapshot.
    if (o.activeInHierarchy() && o.getComponent<Rigidbody2D>())
      s.stage[o.instanceId()] = o.transform().position();
    return true;
  });
  return s;
}

TEST(BackKey, EscapeClosesEachDialogOnItsOwnControl) {
  struct Case {
    const char* open;  // button that opens it ("" : shown directly)
    const char* panel;
  };
  const Case cases[] = {
      {"settingsButton", "settingsDialog"},
      {"languageButton", "languagePanel"},
      {"multi", "multiMenuPanel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    // A new world for each dialog, so nothing left open by one case can take the next one's
    // Escape.
    testing::ScreensWorld w(storeWith("english"));
    w.step();
    w.click(c.open);
    w.step();
    ASSERT_TRUE(shown(w, c.panel));
    pressEscape(w);
    EXPECT_FALSE(shown(w, c.panel));
    EXPECT_TRUE(w.ui().menuPanel->activeSelf());
    // The same press must not close the dialog and then go on to the menu's quit question.
    EXPECT_FALSE(w.ui().quitPanel->activeSelf()) << "one press does one thing";
  }
}

TEST(BackKey, EscapeOnTheMainMenuAsksBeforeQuitting) {
  testing::ScreensWorld w(storeWith("english"));
  w.step();
  pressEscape(w);
  ASSERT_TRUE(w.ui().quitPanel->activeSelf());
  EXPECT_FALSE(AppQuit::requested()) << "asking is not quitting";
  pressEscape(w);  // Escape on the question is "no"
  EXPECT_FALSE(w.ui().quitPanel->activeSelf());
  EXPECT_FALSE(AppQuit::requested());
  // Asks again after the "no", which also shows that the question can be opened more than once.
  pressEscape(w);
  w.click("quitYes");
  EXPECT_TRUE(AppQuit::requested());
}

TEST(BackKey, FirstRunLanguageChoiceIsNotDismissedButTheGameMayQuit) {
  testing::ScreensWorld w;
  w.step();
  ASSERT_TRUE(w.ui().languagePanel->activeSelf());
  pressEscape(w);
  EXPECT_TRUE(w.ui().languagePanel->activeSelf());
  EXPECT_TRUE(w.ui().quitPanel->activeSelf());
}

TEST(PauseGame, EscapeFreezesTheGameAndResumeContinuesTheSameOne) {
  testing::ScreensWorld w(storeWith("english"));
  w.play();
  w.step(90);
  ASSERT_TRUE(GameCode::running);
  // Remembered instead of assumed, so the test holds whether or not music is playing at this
  // point; after resuming, the channel must be back in this same state.
  const bool musicOn = w.world->audio().channel(2).playing;
  pressEscape(w);
  ASSERT_TRUE(w.ui().pausePanel->activeSelf());
  ASSERT_TRUE(w.ui().paused());
  // Taken after the pause has begun, so the frames up to it do not count as movement.
  Snapshot before = snapshot(w);
  // With an empty stage the comparisons below would prove nothing.
  ASSERT_GT(before.stage.size(), 3u);
  w.world->touchDown(600, 600);  // steering while paused does nothing
  w.step(180);                   // 3 s
  w.world->touchUp();
  w.step();
  EXPECT_TRUE(snapshot(w) == before) << "score, stage and physics stood still";
  EXPECT_FALSE(w.world->audio().channel(2).playing) << "music paused";
  if (musicOn) {
    // Tells a paused channel from a stopped one, which would also report that it is not playing.
    EXPECT_TRUE(w.world->audio().channel(2).paused);
  }
  EXPECT_TRUE(GameCode::running) << "the game is paused, not ended";

  w.click("pauseResume");
  EXPECT_FALSE(w.ui().pausePanel->activeSelf());
  EXPECT_EQ(w.world->audio().channel(2).playing, musicOn);
  w.step(150);
  Snapshot after = snapshot(w);
  EXPECT_GT(after.time, before.time);
  EXPECT_EQ(after.gamesPlayed, before.gamesPlayed) << "the same game goes on";
  // The player may have lost the last life during the 150 steps, and then the score need not have
  // grown.
  if (after.life > 0) {
    EXPECT_GT(after.score, before.score);
  }
  // Objects may disappear and new ones appear while the game runs, so positions are compared by
  // instance id and just for those present in both snapshots.
  int moved = 0, kept = 0;
  for (auto& [id, pos] : before.stage) {
    auto it = after.stage.find(id);
    if (it == after.stage.end()) continue;
    ++kept;
    if (!(it->second == pos)) ++moved;
  }
  EXPECT_GT(kept, 0) << "objects of the paused game are still there";
  EXPECT_GT(moved, 0) << "and move again";
}

TEST(PauseGame, LosingTheFocusPausesAndRegainingItLeavesThePanelUp) {
  testing::ScreensWorld w(storeWith("english"));
  w.play();
  w.step(30);
  w.world->engine().setFocus(false);
  w.step();
  EXPECT_TRUE(w.ui().pausePanel->activeSelf());
  // Read after the pause has taken hold; the 120 steps with the focus back must leave it
  // unchanged.
  const int32_t score = GameCode::score;
  w.world->engine().setFocus(true);
  w.step(120);
  EXPECT_TRUE(w.ui().pausePanel->activeSelf()) << "the player resumes, not the focus";
  EXPECT_EQ(GameCode::score, score);
  pressEscape(w);  // Escape on the pause panel resumes
  EXPECT_FALSE(w.ui().pausePanel->activeSelf());
  EXPECT_FALSE(w.ui().paused());
}

TEST(PauseGame, MenuFromThePausePanelLeavesTheGameUnpaused) {
  testing::ScreensWorld w(storeWith("english"));
  w.play();
  pressEscape(w);
  ASSERT_TRUE(w.ui().paused());
  w.click("pauseMenu");
  EXPECT_FALSE(w.ui().paused());
  // The clock's own pause has to end along with the panel's, or the menu would be left with time
  // standing still.
  EXPECT_FALSE(Time::paused());
  EXPECT_TRUE(w.ui().menuPanel->activeSelf());
  EXPECT_FALSE(w.ui().pausePanel->activeSelf());
  EXPECT_FALSE(GameCode::running);
  // Losing the focus on the menu pauses nothing.
  w.world->engine().setFocus(false);
  w.step();
  EXPECT_FALSE(w.ui().pausePanel->activeSelf());
}

TEST(BackKey, EscapeOnGameOverGoesToTheMenu) {
  testing::ScreensWorld w(storeWith("english"));
  w.play();
  w.game().gameOver();
  w.step();
  ASSERT_TRUE(w.ui().gameOverPanel->activeSelf());
  // Whether the rating dialog comes up is left open here. If it does, the first Escape closes just
  // that dialog and a second one is needed to reach the menu.
  if (w.ui().ratePanel->activeSelf()) {  // a dialog over the game over goes first
    pressEscape(w);
    EXPECT_FALSE(w.ui().ratePanel->activeSelf());
    EXPECT_TRUE(w.ui().gameOverPanel->activeSelf());
  }
  pressEscape(w);
  EXPECT_TRUE(w.ui().menuPanel->activeSelf());
  EXPECT_FALSE(w.ui().pausePanel->activeSelf());
}

TEST(SettingsDialog, LogOutShowsOnlyWhileSignedIn) {
  testing::ScreensWorld w(storeWith("english"));
  w.step();
  w.click("settingsButton");
  w.step();
  EXPECT_FALSE(shown(w, "logoutButton"));
  // The button follows this name while the dialog stays open: one step after the name is set it
  // appears, and one step after it is cleared it is gone.
  FBHolder::userName = "ada obi";
  w.step();
  EXPECT_TRUE(shown(w, "logoutButton"));
  FBHolder::userName.clear();  // what a logout leaves
  w.step();
  EXPECT_FALSE(shown(w, "logoutButton"));
}

// After a game the bottom spike strip goes with the stage: none of it under the menus.
TEST(MenuPose, TheBottomStripIsHiddenUnderTheMenusAfterAGame) {
  testing::ScreensWorld w(storeWith("english"));
  w.play();
  w.step(30);
  // Checked during play first, so that the strip being hidden later is a real change and not its
  // usual state.
  EXPECT_TRUE(w.ui().bottomSpike->activeInHierarchy());
  w.click("menu");
  w.step();
  ASSERT_TRUE(w.ui().menuPanel->activeSelf());
  EXPECT_FALSE(w.ui().bottomSpike->activeInHierarchy());
  // Opening another menu panel must not bring the strip back either.
  w.click("multi");
  w.step();
  EXPECT_FALSE(w.ui().bottomSpike->activeInHierarchy());
}

}  // namespace
}  // namespace pobo
