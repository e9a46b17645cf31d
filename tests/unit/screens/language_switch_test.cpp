// A language switch changes every caption the player sees on the main menu, the settings
// dialog, the game-over panel and the pause panel: each shown caption is compared with the
// table of the chosen language, and no shown text is a fixed caption outside the table.
#include <gtest/gtest.h>

#include <set>

#include "app/GameStart.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// Shown texts that are not captions: numbers, the player's name, the game's name.
const std::set<std::string> kNotCaptions = {"gemText",    "cashText",      "titleText",
                                            "finalScore", "highscoreText", "scoreText"};

// Every shown text under panel: a caption key's text in language, or one of kNotCaptions.
void expectCaptionsOf(GameObject* panel, const std::string& language, const char* where) {
  SCOPED_TRACE(std::string(where) + " in " + language);
  ASSERT_TRUE(panel && panel->activeInHierarchy());
  int compared = 0;
  std::function<void(GameObject&)> visit = [&](GameObject& o) {
    if (!o.activeSelf()) return;
    if (auto* t = o.getComponent<Text>()) {
      if (!t->key.empty()) {
        const char* expected = Strings::caption(language, t->key);
        ASSERT_NE(expected, nullptr) << o.name;
        EXPECT_EQ(t->text, expected) << o.name;
        ++compared;
      } else if (o.name == "profile_name") {
        EXPECT_EQ(t->text, Strings::caption(language, "signInText")) << "signed out";
        ++compared;
      } else {
        EXPECT_TRUE(kNotCaptions.count(o.name) || t->text.empty())
            << o.name << " shows the fixed text \"" << t->text << "\"";
      }
    }
    for (auto& ch : o.children()) visit(*ch);
  };
  visit(*panel);
  EXPECT_GT(compared, 2);
}

TEST(LanguageSwitch, EveryShownCaptionFollowsTheChosenLanguage) {
  for (const std::string& language : Strings::languageNames()) {
    testing::ScreensWorld w;
    w.step();
    UI& ui = w.ui();
    // Chosen on the language panel, from a start in another language.
    ui.setLanguage(language == "english" ? "german" : "english");
    w.click("languageButton");
    w.click(language + "Button");
    w.step();
    expectCaptionsOf(ui.menuPanel, language, "main menu");
    w.click("settingsButton");
    w.step();
    expectCaptionsOf(ui.settingsDialog, language, "settings");
    w.click("settingsClose");

    ASSERT_TRUE(enterSinglePlayer(w.world->engine(), language));
    w.world->touchDown(100, 600);
    w.step();
    w.world->touchUp();
    w.step(10);
    ui.pauseGame();
    w.step();
    expectCaptionsOf(ui.pausePanel, language, "pause panel");
    ui.resumeGame();
    w.game().gameOver();
    w.step();
    expectCaptionsOf(ui.gameOverPanel, language, "game over");
  }
}

}  // namespace
}  // namespace pobo
