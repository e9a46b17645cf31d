// Whole flows through the screens on the real scene, headless, as a player clicks them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "account/FBHolder.h"
#include "app/Autoplay.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// The tests click named buttons and step frames in a headless world, then compare widgets and
// class-wide game state with what a player should see. Each ScreensWorld is stepped once before
// anything is checked. The first test carries one world through menu, game and back, the second
// hands one prefs store to two worlds in turn, and BrokenScene edits copies of the scene files and
// reads the load error. heightOf gives the background's y, so two equal readings mean that it
// stood still.
float heightOf(const GameObject* o) {
  return o->transform().position().y;
}

TEST(ScreensFlow, FromAFreshStartThroughAGameAndBack) {
  testing::ScreensWorld w;
  // The capture starts before the first frame, so a count of 1 later means the language was set
  // once since the start, by the click.
  LogCapture log;
  w.step();
  UI& ui = w.ui();
  // First run: the language panel over an empty main menu.
  ASSERT_TRUE(ui.languagePanel->activeSelf());
  EXPECT_EQ(ui.menuHeaderText->text, "");
  w.click("frenchButton");
  EXPECT_FALSE(ui.languagePanel->activeSelf());
  EXPECT_EQ(w.prefs->getString("language"), "french");
  EXPECT_EQ(ui.menuHeaderText->text, "MENU PRINCIPAL");
  EXPECT_EQ(log.count("frenchSet"), 1);

  // The menu: the stage is hidden and the background stands still.
  const float bg = heightOf(ui.img);
  w.step(30);
  EXPECT_EQ(heightOf(ui.img), bg);
  // activeInHierarchy is also false when a parent is hidden, so this holds when the stage is
  // switched off rather than the player itself.
  EXPECT_FALSE(w.scene().find("Player")->activeInHierarchy());

  // Single: the game screen slides in, then the hint waits for the first touch.
  w.click("single");
  // The limit of 100 frames keeps a hint that never opens from hanging the test; the assertion
  // after the loop then reports it.
  int frames = 0;
  while (!ui.tutorialPanel->activeSelf() && frames < 100) {
    w.step();
    ++frames;
  }
  ASSERT_TRUE(ui.tutorialPanel->activeSelf());
  // The exact count pins the length of the slide, so a change to its speed or to the frame step
  // shows up here.
  EXPECT_EQ(frames, 47);
  EXPECT_TRUE(ui.UIPanel->activeSelf());
  EXPECT_FALSE(ui.menuPanel->activeSelf());
  EXPECT_EQ(ui.tutText->text, Strings::gameTut);
  // Without this check the comparison above would also pass with two empty texts.
  EXPECT_FALSE(Strings::gameTut.empty());
  w.step(30);
  EXPECT_FALSE(GameCode::running) << "no run before the touch";
  EXPECT_EQ(heightOf(ui.img), bg);

  // The game plays: the autopilot's first tap ends the hint; the background scrolls.
  Autoplay pilot(*w.world, 7);
  pilot.frame();
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(ui.tutorialPanel->activeSelf());
  const float before = heightOf(ui.img);
  // The reading before this frame was taken after the tap had started the run, so exactly one
  // frame of scrolling lies between the two heights.
  pilot.frame();
  EXPECT_FLOAT_EQ(heightOf(ui.img), before + UI::scrollSpeed);
  while (!pilot.gameOver() && pilot.stats().frames < 60 * 1200) pilot.frame();
  // The loop also ends at 60 * 1200 = 72000 frames, so this tells a finished game from a pilot
  // that merely ran out of frames.
  ASSERT_TRUE(pilot.gameOver());
  EXPECT_GT(GameCode::score, 0);
  EXPECT_EQ(ui.scoreText->text, std::to_string(GameCode::score));
  // Game over offers restart and menu; the background stops.
  EXPECT_TRUE(w.scene().find("restartButt")->activeInHierarchy());
  EXPECT_TRUE(ui.menu->gameObject().activeInHierarchy());
  const float stopped = heightOf(ui.img);
  w.step(10);
  EXPECT_EQ(heightOf(ui.img), stopped);

  // Menu: back to the main menu, the stage hidden again.
  w.click("menu");
  w.step();
  EXPECT_TRUE(ui.menuPanel->activeSelf());
  EXPECT_FALSE(ui.UIPanel->activeSelf());
  EXPECT_FALSE(ui.gameOverPanel->activeSelf());
  EXPECT_FALSE(w.scene().find("Stage")->activeSelf());
  // A French caption here shows that the choice made on the first panel lasted through the game.
  EXPECT_EQ(ui.menuText1->text, "CÉLIBATAIRE");

  // Multi opens the multi-player menu, in French too.
  w.click("multi");
  EXPECT_TRUE(ui.multiMenuPanel->activeSelf());
  EXPECT_FALSE(ui.menuPanel->activeSelf());
  EXPECT_EQ(ui.multiMenuHeaderText->text, "MULTI-JOUEUR");
  EXPECT_EQ(ui.backTextMulti->text, "Retour");
}

TEST(ScreensFlow, SettingsSwitchesSurviveARestart) {
  auto store = std::make_shared<MemoryPrefsStore>();
  // A stored language makes this a later start, unlike the first run in the test above.
  store->setString("language", "english");
  {
    // The inner block destroys the first world before the second is built; the store is the object
    // handed from one to the other.
    testing::ScreensWorld w(store);
    w.step();
    w.click("settingsButton");
    EXPECT_TRUE(w.ui().settingsDialog->activeSelf());
    w.click("soundSwitch");
    w.click("musicSwitch");
    EXPECT_EQ(w.scene().find("soundIco")->getComponent<Image>()->sprite, "off");
    EXPECT_EQ(w.scene().find("musicIco")->getComponent<Image>()->sprite, "off");
    w.click("settingsClose");
    EXPECT_FALSE(w.ui().settingsDialog->activeSelf());
  }
  testing::ScreensWorld w(store);
  w.step();
  EXPECT_FALSE(w.game().isSound);
  EXPECT_FALSE(w.game().isMusic);
  EXPECT_FALSE(w.world->audio().channel(2).playing) << "music stays off";
  w.click("settingsButton");
  EXPECT_EQ(w.scene().find("soundIco")->getComponent<Image>()->sprite, "off");
  EXPECT_EQ(w.scene().find("musicIco")->getComponent<Image>()->sprite, "off");
  // Clearing comes before the clicks, so what channel 2 reports afterwards is their doing.
  w.world->audio().clear();
  w.click("soundSwitch");
  w.click("musicSwitch");
  EXPECT_TRUE(w.world->audio().channel(2).playing);
  // Both switches are on again at this point, so a stored 0 stands for on.
  EXPECT_EQ(store->getInt("sound"), 0);
  EXPECT_EQ(store->getInt("music"), 0);
}

TEST(ScreensScene, TheWholeSceneLoadsWithEveryElement) {
  testing::ScreensWorld w;
  w.step();
  UI& ui = w.ui();
  for (GameObject* o : {ui.menuPanel, ui.OneVOnePanel, ui.lbPanel, ui.shopPanel, ui.loaderPanel,
                        ui.settingsDialog, ui.listViewChild, ui.opponent, ui.img3, ui.border4})
    EXPECT_NE(o, nullptr);
  // These are asserted, not just expected, because the texts are dereferenced below and a null
  // must end the test first.
  for (Text* t : {ui.cashText, ui.cashText2, ui.gemText, ui.gemText2}) ASSERT_NE(t, nullptr);
  // The balances follow the wallet every frame.
  FBHolder::myCash = 1250.5f;
  GameCode::gems = 42;
  w.step();
  // 1250.5 has an exact binary form, so the float prints without rounding digits.
  EXPECT_EQ(ui.cashText->text, "1250.5");
  EXPECT_EQ(ui.cashText2->text, "1250.5");
  EXPECT_EQ(ui.gemText->text, "42");
  // Every panel but the main menu and the language panel starts hidden.
  for (GameObject* p : {ui.multiMenuPanel, ui.settingsDialog, ui.loaderPanel, ui.cashPanel,
                        ui.cashPanel2, ui.UIPanel, ui.tutorialPanel})
    EXPECT_FALSE(p->activeSelf()) << p->name;
}

// The scene files, copied so that one element can be renamed away.
class BrokenScene : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo_screens_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder must be gone first, because a plain copy reports an error for a file that already
    // exists. The test calls SetUp again for each case, so this happens within one run too.
    std::filesystem::remove_all(dir_);
    std::filesystem::copy(assetsFolder() + "/scene", dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Replaces the first match only. A text that is not found fails the test and leaves the file as
  // it was, so an edit that no longer fits the scene cannot go unnoticed.
  void replaceIn(const std::string& file, const std::string& from, const std::string& to) {
    std::ifstream in(dir_ / file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // loadError reads it.
    std::ofstream(dir_ / file) << text;
  }
  // Gives the SceneError text, or an empty string when the scene loads. Class-wide state is reset
  // and the components are registered first, since no ScreensWorld is used here.
  std::string loadError() {
    resetClassWideState();
    registerGameComponents();
    HeadlessWorld world;
    try {
      world.loadScene((dir_ / "scene.json").string());
    } catch (const SceneError& e) {
      return e.what();
    }
    return "";
  }
  std::filesystem::path dir_;
};

TEST_F(BrokenScene, AMissingOrDoubledElementStopsTheStartNamingIt) {
  EXPECT_EQ(loadError(), "") << "the copy loads as it is";
  struct Edit {
    const char* file;
    const char* from;
    const char* to;
  };
  // The cases cover a missing name, a name held by two objects, and a name on an object of the
  // wrong kind. The last needs two edits in this order: the first frees 'menuHeaderText', the
  // second gives it to the dim, so the name stays single but has no Text.
  const struct {
    std::vector<Edit> edits;
    const char* message;
  } cases[] = {
      {{{"menus.json", "\"name\": \"settingsDialog\"", "\"name\": \"settingsDialogue\""}},
       "'settingsDialog' is missing"},
      {{{"overlay.json", "\"name\": \"loaderText\"", "\"name\": \"single\""}},
       "'single' names 2 objects"},
      {{{"game.json", "\"name\": \"tutText\"", "\"name\": \"tutorialText\""}},
       "'tutText' is missing"},
      {{{"menus.json", "\"name\": \"menuHeaderText\"", "\"name\": \"menuCaption\""},
        {"menus.json", "\"name\": \"menuDim\"", "\"name\": \"menuHeaderText\""}},
       "'menuHeaderText' has no Text"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Restores the untouched files; otherwise the renames would pile up and the second case would
    // still lack 'settingsDialog'.
    SetUp();
    for (auto& e : c.edits) replaceIn(e.file, e.from, e.to);
    const std::string error = loadError();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("object 'UI'"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace pobo
