// The screens in the real window under Xvfb, driven by the keyboard and window events a player
// sends: Escape from each dialog, the pause panel in play (nothing moves for 3 s, resume goes
// on with the same game), focus loss, the question before quitting; and the main menu,
// multi-player menu and game over in every language at two phone sizes, their captions read
// back from the table (with POBO_SCREENSHOT_DIR set, their pictures are written there).
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "account/Multiplayer.h"
#include "app/DesktopRunner.h"
#include "app/GameStart.h"
#include "desktop/DesktopServices.h"
#include "desktop/SceneGeometry.h"
#include "desktop_support.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/physics/Physics2D.h"
#include "platform/services/AppLinks.h"
#include "platform/services/AppQuit.h"
#include "platform/time/Time.h"
#include "screens/Strings.h"
#include "screens/UI.h"
#include "window_support.h"

namespace pobo {
namespace {

class ScreensWindow : public test::WindowTest {
 protected:
  void start(int w, int h, const std::string& language, bool play = false) {
    runner_.reset();
    useMemoryPrefs();
    AppOptions o = windowOptions();
    o.width = w;
    o.height = h;
    o.language = language;
    o.play = play;
    o.seed = 1;
    startWindow(o);
    frames(2);
  }
  void key(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    frames(2);
  }
  void windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    SDL_PushEvent(&e);
    frames(2);
  }
  std::map<int, Vec3> bodies() {
    std::map<int, Vec3> out;
    runner_->engine().scene().visit([&](GameObject& o) {
      if (o.activeInHierarchy() && o.getComponent<Rigidbody2D>())
        out[o.instanceId()] = o.transform().position();
      return true;
    });
    return out;
  }
  // Only when pictures are asked for (every language at two sizes), once the toasts ("No
  // Internet Connection": no cloud here) have gone.
  void shoot(const std::string& name) {
    if (!picturesWanted()) return;
    ASSERT_FALSE(shootClear(name).empty()) << name;
  }
};

TEST_F(ScreensWindow, EscapeClosesDialogsPausesPlayAndAsksBeforeQuitting) {
  start(540, 960, "english");
  // Each dialog and screen closes on Escape, back to the main menu.
  for (const char* open : {"settingsButton", "languageButton", "multi"}) {
    SCOPED_TRACE(open);
    press(open);
    EXPECT_FALSE(shown("menuPanel") && !shown("settingsDialog") && !shown("languagePanel"));
    key(SDLK_ESCAPE);
    EXPECT_TRUE(shown("menuPanel"));
    EXPECT_FALSE(shown("settingsDialog") || shown("languagePanel") || shown("multiMenuPanel"));
    EXPECT_FALSE(shown("quitPanel"));
  }
  // On the main menu: asked first, Escape again is "no".
  key(SDLK_ESCAPE);
  ASSERT_TRUE(shown("quitPanel"));
  shoot("quit_question_540x960");
  key(SDLK_ESCAPE);
  EXPECT_FALSE(shown("quitPanel"));
  EXPECT_FALSE(AppQuit::requested());

  // In play: Escape pauses; for 3 s nothing moves or counts.
  start(540, 960, "english", true);
  frames(60);
  ASSERT_TRUE(GameCode::running);
  key(SDLK_ESCAPE);
  ASSERT_TRUE(shown("pausePanel"));
  shoot("pause_540x960");
  const int32_t score = GameCode::score;
  const float time = Time::time();
  auto before = bodies();
  frames(180);
  EXPECT_EQ(GameCode::score, score);
  EXPECT_EQ(Time::time(), time);
  EXPECT_TRUE(bodies() == before) << "stage and physics stood still";
  // Resume: the same game goes on.
  press("pauseResume");
  EXPECT_FALSE(shown("pausePanel"));
  frames(130);
  EXPECT_GT(Time::time(), time);
  int moved = 0;
  auto after = bodies();
  for (auto& [id, pos] : before)
    if (after.count(id) && !(after[id] == pos)) ++moved;
  EXPECT_GT(moved, 0);
  if (GameCode::life > 0) {
    EXPECT_GT(GameCode::score, score);
  }
  // The window loses the focus: paused; back in focus, the panel waits for the player.
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_TRUE(shown("pausePanel"));
  windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  frames(30);
  EXPECT_TRUE(shown("pausePanel"));
  key(SDLK_ESCAPE);
  EXPECT_FALSE(shown("pausePanel"));
}

// The pause control in play, pressed with the mouse as a player would: the same pause panel as
// Escape, the press steers nothing (the body does not move sideways), resume goes on with the
// same game. And the settings dialog with its outside links, and the free-spin notice.
TEST_F(ScreensWindow, ThePauseControlPausesWithoutSteeringAndTheSettingsShowTheirLinks) {
  start(540, 960, "english", true);
  frames(60);
  ASSERT_TRUE(GameCode::running);
  ASSERT_TRUE(shown("pauseButton"));
  shoot("pause_control_in_play_540x960");
  GameObject* body = find("Player");
  ASSERT_NE(body, nullptr);
  const float x = body->transform().position().x;
  const int32_t games = GameCode::gamesPlayed;
  tap(boxOf(*find("pauseButton")).centre);  // on the right half of the screen
  ASSERT_TRUE(shown("pausePanel"));
  EXPECT_TRUE(Multiplayer::ui->paused());
  EXPECT_FLOAT_EQ(body->transform().position().x, x) << "the press on the control steered";
  press("pauseResume");
  EXPECT_FALSE(shown("pausePanel"));
  frames(30);
  EXPECT_EQ(GameCode::gamesPlayed, games) << "the same game";
  EXPECT_TRUE(GameCode::running || GameCode::life <= 0);

  AppLinks::set({"play.google.com", "com.pobo.game", "https://social.example/pobo",
                 "https://photos.example/pobo", "", "https://pobo.example/privacy", ""});
  start(540, 960, "english");
  press("settingsButton");
  ASSERT_TRUE(shown("settingsDialog"));
  EXPECT_TRUE(shown("facebookLink"));
  EXPECT_TRUE(shown("instagramLink"));
  EXPECT_FALSE(shown("appPageLink"));
  EXPECT_TRUE(shown("privacyLink"));
  shoot("settings_links_540x960");
  AppLinks::set({});
  press("settingsClose");
  // A new day's free spin, announced on the main menu.
  Multiplayer::ui->showFreeSpin();
  frames(2);
  EXPECT_TRUE(shown("freeSpinIcon"));
  shoot("free_spin_notice_540x960");
}

TEST_F(ScreensWindow, MenusAndGameOverInEveryLanguage) {
  for (auto [w, h] : {std::pair{540, 960}, std::pair{320, 568}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    start(w, h, "english");
    for (const std::string& language : Strings::languageNames()) {
      SCOPED_TRACE(language + " " + size);
      press("languageButton");
      press((language + "Button").c_str());
      frames(2);
      EXPECT_EQ(text("menuHeaderText"), Strings::caption(language, "menuLabel"));
      EXPECT_EQ(text("settingsText"), Strings::caption(language, "settingsText"));
      shoot("menu_" + language + "_" + size);
      press("multi");
      ASSERT_TRUE(shown("multiMenuPanel"));
      EXPECT_EQ(text("multiMenuHeaderText"), Strings::caption(language, "menuText2"));
      EXPECT_EQ(text("oneVOneText"), Strings::caption(language, "oneVOneText"));
      shoot("multi_menu_" + language + "_" + size);
      key(SDLK_ESCAPE);
      ASSERT_TRUE(shown("menuPanel"));
      press("single");
      for (int i = 0; i < 300 && !shown("tutorialPanel"); ++i) frames(1);
      ASSERT_TRUE(shown("tutorialPanel"));
      tap({w / 2.0f, h / 2.0f});  // the first touch starts the run
      EXPECT_FALSE(shown("tutorialPanel"));
      GameCode::game->gameOver();
      frames(2);
      while (shown("ratePanel")) key(SDLK_ESCAPE);  // a dialog over it goes first
      ASSERT_TRUE(shown("gameOverPanel"));
      EXPECT_EQ(text("gameOverText"), Strings::caption(language, "gameOverText"));
      EXPECT_EQ(text("restartText"), Strings::caption(language, "restartText"));
      frames(30);
      shoot("game_over_" + language + "_" + size);
      press("menu");
      frames(2);
      ASSERT_TRUE(shown("menuPanel"));
    }
  }
}

}  // namespace
}  // namespace pobo
