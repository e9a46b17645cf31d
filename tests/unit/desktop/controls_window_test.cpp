// The game played and its screens used with the keyboard alone and with a gamepad (SDL's
// virtual joystick, attached as a game controller), and keys changed in the settings, in the
// real window under Xvfb. Every press goes through the window's event queue as a player's
// would; the test reads the focus only to know where it stands, as a player looks at it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DesktopRunner.h"
#include "desktop/DesktopInput.h"
#include "desktop/SceneGeometry.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/input/KeyBindings.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/ScrollView.h"
#include "screens/Strings.h"
#include "window_support.h"

namespace pobo {
namespace {

class ControlsWindow : public test::WindowTest {
 protected:
  void TearDown() override {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (pad_ >= 0) SDL_JoystickDetachVirtual(pad_);
    WindowTest::TearDown();
  }

  void start() {
    AppOptions o = windowOptions();
    o.seed = 3;
    startWindow(o);
    frames(2);
  }
  void push(Uint32 type, SDL_Keycode k, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  void key(SDL_Keycode k, Uint16 mod = 0) {
    push(SDL_KEYDOWN, k, mod);
    push(SDL_KEYUP, k, mod);
    frames(2);
  }
  std::string focused() {
    GameObject* f = runner_->input().focus().focused();
    return f ? f->name : "";
  }
  // Tab until the focus is on the control, then Return: as a player finds a control.
  void keyPress(const char* name) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 60 && focused() != name; ++i) key(SDLK_TAB);
    ASSERT_EQ(focused(), name) << "the keys never reach it; they reach: " << reachable();
    key(SDLK_RETURN);
    frames(1);
  }
  std::string reachable() {
    std::string out;
    for (GameObject* o : runner_->input().focus().controls()) out += o->name + " ";
    GameObject* hit = runner_->input().hitTest(boxOf(*find("claimButton")).centre);
    if (hit) out += "| claimButton's centre hits " + hit->name;
    return out;
  }
  float bodyX() {
    GameObject* body = find("Player");
    return body ? body->transform().position().x : 0;
  }

  // A virtual game controller, plugged in.
  void plugPad() {
    // The hidden test window never has the focus, and SDL drops a controller's events then.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    pad_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(pad_, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(pad_);
    ASSERT_TRUE(joystick_);
    ASSERT_TRUE(frameUntil([&] { return runner_->input().gamepads() == 1; }, 5));
  }
  void padButton(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    frames(2);
  }
  void padTap(SDL_GameControllerButton b) {
    padButton(b, true);
    padButton(b, false);
  }
  void padStickX(Sint16 v) {
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, v);
    frames(2);
  }
  // D-pad down until the focus is on the control, then A.
  void padPress(const char* name) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 60 && focused() != name; ++i) padTap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused(), name) << "the d-pad never reaches it";
    padTap(SDL_CONTROLLER_BUTTON_A);
    frames(1);
  }

  // Plays with no steering until the game is over, declining the revive and closing what opens
  // over the game over with the back control (Escape, or the gamepad's B).
  void playToTheEnd(const std::function<void()>& decline, const std::function<void()>& back) {
    ASSERT_TRUE(frameUntil(
        [&] {
          if (shown("extraLifePanel")) decline();
          return shown("gameOverPanel");
        },
        240));
    while (shown("ratePanel")) back();
    ASSERT_TRUE(shown("gameOverPanel"));
  }

  // Signed in through the dialog, then the new player's dialogs answered with keys alone: the
  // friend-code question skipped, the daily reward and the awards claimed, boards closed.
  void signInAndAnswerWithKeys() {
    signIn();
    int quiet = 0;
    ASSERT_TRUE(frameUntil(
        [&] {
          ++quiet;
          // The award lies over the others and waits for its claim.
          if (shown("awardPanel")) {
            keyPress("claimButton");
            quiet = 0;
          } else if (shown("RewardPanel")) {
            keyPress("claimDaily");
            quiet = 0;
          } else if (shown("invitePanel") || shown("lbPanel")) {
            key(SDLK_ESCAPE);
            quiet = 0;
          }
          return quiet > 120 && shown("menuPanel");
        },
        60));
  }

  int pad_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// The suites' names let them run together: --gtest_filter='KeyboardNav*:Gamepad*:Rebind*'.
class KeyboardNavWindow : public ControlsWindow {};
class GamepadWindow : public ControlsWindow {};
class RebindWindow : public ControlsWindow {};

TEST_F(KeyboardNavWindow, WholeGameFromTheMenuToTheGameOverAndBack) {
  useMemoryPrefs();
  start();
  ASSERT_TRUE(shown("menuPanel"));
  key(SDLK_TAB);  // the first key shows the focus on the screen's first control
  EXPECT_FALSE(focused().empty());
  keyPress("single");
  ASSERT_TRUE(frameUntil([&] { return shown("tutorialPanel"); }, 10));
  // The steering key held is the first touch, and it steers.
  const float x0 = bodyX();
  push(SDL_KEYDOWN, SDLK_LEFT);
  frames(40);
  push(SDL_KEYUP, SDLK_LEFT);
  frames(1);
  EXPECT_FALSE(shown("tutorialPanel"));
  EXPECT_LT(bodyX(), x0);
  ASSERT_TRUE(GameCode::running);
  // The pause key pauses and resumes the same game.
  key(SDLK_p);
  ASSERT_TRUE(shown("pausePanel"));
  const int32_t score = GameCode::score;
  frames(30);
  EXPECT_EQ(GameCode::score, score);
  key(SDLK_p);
  EXPECT_FALSE(shown("pausePanel"));
  EXPECT_TRUE(GameCode::running);
  playToTheEnd([&] { keyPress("reviveNo"); }, [&] { key(SDLK_ESCAPE); });
  keyPress("menu");
  EXPECT_TRUE(frameUntil([&] { return shown("menuPanel"); }, 5));
}

TEST_F(GamepadWindow, PlaysAWholeGameWithItsPauseAndNavigatesTheMenus) {
  useMemoryPrefs();
  start();
  plugPad();
  EXPECT_TRUE(toasted(Strings::controllerOnText + ": Virtual Controller"));
  padPress("single");
  ASSERT_TRUE(frameUntil([&] { return shown("tutorialPanel"); }, 10));
  // The stick steers both ways.
  const float x0 = bodyX();
  padStickX(-30000);
  frames(40);
  padStickX(0);
  EXPECT_FALSE(shown("tutorialPanel"));
  const float x1 = bodyX();
  EXPECT_LT(x1, x0);
  padButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  frames(40);
  padButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_GT(bodyX(), x1);
  // Start pauses and resumes.
  padTap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_TRUE(shown("pausePanel"));
  padTap(SDL_CONTROLLER_BUTTON_START);
  EXPECT_FALSE(shown("pausePanel"));
  // B in play is the back key: it pauses; A on the focused Resume goes on.
  padTap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_TRUE(shown("pausePanel"));
  padPress("pauseResume");
  EXPECT_FALSE(shown("pausePanel"));
  playToTheEnd([&] { padPress("reviveNo"); }, [&] { padTap(SDL_CONTROLLER_BUTTON_B); });
  padPress("menu");
  EXPECT_TRUE(frameUntil([&] { return shown("menuPanel"); }, 5));
  // Unplugged: dropped, and the player is told.
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  SDL_JoystickDetachVirtual(pad_);
  pad_ = -1;
  EXPECT_TRUE(frameUntil([&] { return runner_->input().gamepads() == 0; }, 5));
  EXPECT_TRUE(toasted(Strings::controllerOffText + ": Virtual Controller"));
}

// Each screen the menus open: reached by keys alone, a control of it used, and left by Escape.
TEST_F(KeyboardNavWindow, ReachesUsesAndLeavesEveryScreen) {
  openStores();
  start();
  struct Screen {
    bool signedIn;
    const char* opener;  // pressed from the main menu
    const char* panel;
    const char* use;       // a control of the screen pressed by keys (none: only reached)
    const char* afterUse;  // shown after it
  } screens[] = {
      {false, "profileCard", "signInPanel", "signInCancel", "menuPanel"},
      {false, "settingsButton", "settingsDialog", "controlsButton", "keysPanel"},
      {false, "languageButton", "languagePanel", nullptr, nullptr},
      {false, "multi", "multiMenuPanel", "oneVOneButton", "OneVOnePanel"},
      {true, "gemPanel", "shopPanel", "charNext", "shopPanel"},
      {true, "profileCard", "profilePanel", nullptr, nullptr},
      {true, "leaderboardButton", "lbPanel", nullptr, nullptr},
      {true, "multi", "multiMenuPanel", "royalButton", "RoyalPanel"},
  };
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  ASSERT_TRUE(frameUntilBoardClosed([&] { return shown("menuPanel"); }));
  bool signedIn = false;
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.opener);
    if (s.signedIn && !signedIn) {
      signInAndAnswerWithKeys();
      signedIn = true;
    }
    keyPress(s.opener);
    ASSERT_TRUE(frameUntil([&] { return shown(s.panel); }, 10));
    if (s.use) {
      keyPress(s.use);
      EXPECT_TRUE(frameUntil([&] { return shown(s.afterUse); }, 10));
    }
    for (int i = 0; i < 5 && !(shown("menuPanel") && !shown(s.panel) && !shown("keysPanel") &&
                               !shown("OneVOnePanel") && !shown("RoyalPanel"));
         ++i)
      key(SDLK_ESCAPE);
    EXPECT_FALSE(shown(s.panel));
    EXPECT_TRUE(shown("menuPanel"));
    EXPECT_FALSE(shown("quitPanel"));
  }
}

TEST_F(KeyboardNavWindow, FocusComesBackToTheControlThatOpenedADialog) {
  useMemoryPrefs();
  start();
  key(SDLK_TAB);
  frames(30);
  shootClear("focus_main_menu_540x960");
  keyPress("settingsButton");
  ASSERT_TRUE(shown("settingsDialog"));
  EXPECT_NE(focused(), "settingsButton");  // covered: the focus is in the dialog
  key(SDLK_DOWN);
  shootClear("focus_settings_dialog_540x960");
  key(SDLK_ESCAPE);
  ASSERT_FALSE(shown("settingsDialog"));
  EXPECT_EQ(focused(), "settingsButton");
  // Mouse use hides it until a key is used again.
  tap({10, 10});
  EXPECT_EQ(focused(), "");
  key(SDLK_DOWN);
  EXPECT_EQ(focused(), "settingsButton");
}

TEST_F(KeyboardNavWindow, ScrollsTheShopToKeepTheFocusInView) {
  openStores();
  start();
  signInAndAnswerWithKeys();
  keyPress("gemPanel");
  ASSERT_TRUE(frameUntil([&] { return shown("shopPanel"); }, 10));
  auto* scroll = find("shopScroll")->getComponent<ScrollView>();
  const float top = scroll->verticalNormalizedPosition;
  for (int i = 0; i < 10 && focused() != "spinButton"; ++i) key(SDLK_DOWN);
  ASSERT_EQ(focused(), "spinButton");
  EXPECT_LT(scroll->verticalNormalizedPosition, top) << "the wheel's control scrolled into view";
  frames(2);
  const Box view = boxOf(*find("shopScroll"));
  const Box spin = boxOf(*find("spinButton"));
  EXPECT_GE(spin.centre.y - spin.size.y / 2, view.centre.y - view.size.y / 2 - 1);
  EXPECT_LE(spin.centre.y + spin.size.y / 2, view.centre.y + view.size.y / 2 + 1);
  shootClear("focus_shop_wheel_540x960");
  // Up walks the list before the fixed top bar, and a control scrolled under the bar is
  // brought out from under it.
  for (int i = 0; i < 4 && focused() != "charPrev" && focused() != "charNext"; ++i) key(SDLK_UP);
  ASSERT_TRUE(focused() == "charPrev" || focused() == "charNext") << focused();
  frames(2);
  GameObject* row = find(focused().c_str());
  EXPECT_EQ(runner_->input().hitTest(boxOf(*row).centre)->name.rfind(row->name, 0), 0u)
      << "not under the top bar";
  shootClear("focus_shop_540x960");
}

TEST_F(RebindWindow, SteeringKeyStoredRefusedWhenTakenAndReset) {
  openStores();
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  ASSERT_TRUE(frameUntilBoardClosed([&] { return shown("menuPanel"); }));
  keyPress("settingsButton");
  keyPress("controlsButton");
  ASSERT_TRUE(shown("keysPanel"));
  EXPECT_EQ(text("steerLeftKeyText"), "Left");
  shootClear("controls_dialog_english");
  // Steer left becomes J.
  keyPress("steerLeftKey");
  EXPECT_EQ(text("steerLeftKeyText"), Strings::pressKeyText);
  key(SDLK_j);
  EXPECT_EQ(text("steerLeftKeyText"), "J");
  // D belongs to steering right: refused, nothing changes.
  keyPress("steerLeftAltKey");
  key(SDLK_d);
  EXPECT_EQ(text("steerLeftAltKeyText"), "A");
  EXPECT_TRUE(toasted(Strings::keyTakenText + " " + Strings::steerRightText + " (D)"));
  // Escape cancels a change and keeps the dialog open.
  keyPress("pauseKey");
  key(SDLK_ESCAPE);
  EXPECT_EQ(text("pauseKeyText"), "P");
  EXPECT_TRUE(shown("keysPanel"));

  // After a relaunch J steers left, and the arrow no longer does.
  stop();
  openStores();
  start();
  ASSERT_TRUE(frameUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  ASSERT_TRUE(frameUntilBoardClosed([&] { return shown("menuPanel"); }));
  EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeft), "J");
  keyPress("single");
  ASSERT_TRUE(frameUntil([&] { return shown("tutorialPanel"); }, 10));
  push(SDL_KEYDOWN, SDLK_j);
  frames(2);
  EXPECT_FALSE(shown("tutorialPanel"));
  const float x0 = bodyX();
  frames(30);
  push(SDL_KEYUP, SDLK_j);
  frames(1);
  EXPECT_LT(bodyX(), x0);
  const float x1 = bodyX();
  push(SDL_KEYDOWN, SDLK_LEFT);
  frames(30);
  push(SDL_KEYUP, SDLK_LEFT);
  frames(1);
  EXPECT_GE(bodyX(), x1 - 1) << "the old key steers no more";

  // Reset brings the defaults back.
  key(SDLK_ESCAPE);  // pause
  keyPress("pauseMenu");
  ASSERT_TRUE(frameUntil([&] { return shown("menuPanel"); }, 10));
  keyPress("settingsButton");
  keyPress("controlsButton");
  keyPress("keysReset");
  EXPECT_EQ(text("steerLeftKeyText"), "Left");
  EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeft), "Left");
}

}  // namespace
}  // namespace pobo

namespace pobo {
namespace {

// The controls dialog's captions in two more languages, for the pictures (every language's
// fit is checked by the caption-fit test).
TEST_F(RebindWindow, DialogPicturesInGermanAndBurmese) {
  if (!picturesWanted()) GTEST_SKIP() << "pictures only";
  for (const char* language : {"german", "burmese"}) {
    useMemoryPrefs();
    AppOptions o = windowOptions();
    o.language = language;
    startWindow(o);
    frames(2);
    keyPress("settingsButton");
    keyPress("controlsButton");
    ASSERT_TRUE(shown("keysPanel"));
    EXPECT_EQ(text("keysTitle"), Strings::caption(language, "controlsText"));
    keyPress("pauseKey");
    shootClear(std::string("controls_dialog_") + language);
    key(SDLK_ESCAPE);
    stop();
  }
}

}  // namespace
}  // namespace pobo
