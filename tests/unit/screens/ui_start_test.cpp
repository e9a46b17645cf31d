// The screen controller on the real scene: scene start, layout, the opening animation, the
// background, the return to the menu, the version gate and the sound switches.
#include <gtest/gtest.h>

#include <optional>

#include "account/FBHolder.h"
#include "game/PlatformPhysics.h"
#include "platform/log/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// The height from the transform's position(); the object must not be null.
float heightOf(const GameObject* o) {
  return o->transform().position().y;
}

TEST(UISceneStart, TheStoredLanguageDecidesBetweenPanelAndMenu) {
  const struct {
    std::optional<std::string> stored;
    bool panel;
    const char* header;
    const char* logged;
  } cases[] = {
      {std::nullopt, true, "", nullptr},
      {"", true, "", nullptr},
      {"   ", true, "", nullptr},
      {"English", false, "", nullptr},  // case-sensitive: matches nothing, no panel either
      {"french", false, "MENU PRINCIPAL", "frenchSet"},
      {"burmese", false, "အဓိက menu", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    testing::ScreensWorld w;
    // Written after the world is built but before its first frame, which is when the scene start
    // reads it.
    if (c.stored) w.prefs->setString("language", *c.stored);
    LogCapture log;
    w.step();
    UI& ui = w.ui();
    // Absent, empty and blank values bring up the language panel. "English" is not blank, so no
    // panel appears, yet it names no language and the captions stay empty.
    EXPECT_EQ(ui.languagePanel->activeSelf(), c.panel);
    EXPECT_TRUE(ui.menuPanel->activeSelf());
    EXPECT_EQ(ui.menuHeaderText->text, c.header);
    EXPECT_EQ(ui.menuText1->text, Strings::menuText1);
    // The stored value is kept as it is, blanks and unknown names included.
    EXPECT_EQ(UI::language, c.stored.value_or(""));
    for (const std::string& lang : Strings::languageNames()) {
      const std::string line = lang + "Set";
      // Expects one line for the language that was set and none for the rest. A null logged, as
      // for burmese, means no line at all.
      EXPECT_EQ(log.count(line), c.logged && line == c.logged ? 1 : 0) << line;
    }
    // The main menu's sign-in label while nobody is signed in.
    GameObject* name = w.scene().find("profile_name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getComponent<Text>()->text, Strings::signInText);
  }
}

TEST(UISceneStart, TheCommandLineLanguageStandsInForTheStoredOne) {
  AppOptions options;
  // The store stays empty, so without the option this start would show the language panel.
  options.language = "german";
  testing::ScreensWorld w(nullptr, 720, 1280, options);
  w.step();
  EXPECT_FALSE(w.ui().languagePanel->activeSelf());
  EXPECT_EQ(w.ui().menuHeaderText->text, "HAUPTMENÜ");
  EXPECT_FALSE(w.prefs->hasKey("language")) << "the flag does not store a choice";
}

// Scales and start heights for the real screen size.
TEST(UILayout, ScalesAndPlacesForTheScreen) {
  const struct {
    int w, h;
    float gameX, gameY, panel, iy, iy2, iy3, lbLow, lbHigh;
  } cases[] = {
      {1080, 2340, 1.5f, 1.828125f, 1.5f, 1170, -1170, -3510, 340, -285},
      {720, 1280, 1, 1, 1, 640, -640, -1920, 200, -145},
      {540, 960, 0.75f, 0.75f, 0.75f, 480, -480, -1440, 200, -145},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    testing::ScreensWorld w(nullptr, c.w, c.h);
    w.prefs->setString("language", "english");
    w.step();
    UI& ui = w.ui();
    const float W = static_cast<float>(c.w), H = static_cast<float>(c.h);
    // The game screen stretches each axis on its own against 720 x 1280: 1080 / 720 = 1.5 and 2340
    // / 1280 = 1.828125. The menu panels below use one factor for both axes, 1.5 on that screen.
    EXPECT_EQ(ui.UIPanel->transform().localScale(), (Vec3{c.gameX, c.gameY, 0}));
    EXPECT_EQ(ui.UIPanel2->transform().localScale(), (Vec3{c.gameX, c.gameY, 0}));
    for (GameObject* p : {ui.menuPanel, ui.lbPanel, ui.languagePanel, ui.loaderPanel,
                          ui.gameOverPanel, ui.shopPanel, ui.friendsPanel})
      EXPECT_EQ(p->transform().localScale(), (Vec3{c.panel, c.panel, 0})) << p->name;
    // The three background images sit one screen height apart. At 1280 they are at 640, -640 and
    // -1920, that is H/2, -H/2 and -3H/2.
    EXPECT_EQ(ui.iy, c.iy);
    EXPECT_EQ(ui.iy2, c.iy2);
    EXPECT_EQ(ui.iy3, c.iy3);
    EXPECT_EQ(heightOf(ui.img), c.iy);
    EXPECT_EQ(heightOf(ui.img2), c.iy2);
    EXPECT_EQ(heightOf(ui.img3), c.iy3);
    EXPECT_EQ(ui.img->transform().localScale(), (Vec3{W / 98.63f, H / 100, 0}));
    EXPECT_EQ(ui.bottomSpike->transform().localScale(), (Vec3{H / 100, H / 100, 0}));
    EXPECT_FLOAT_EQ(ui.border1->transform().position().x, -0.07f * W);
    EXPECT_FLOAT_EQ(ui.border2->transform().position().x, W + 0.07f * W);
    EXPECT_EQ(ui.border1->transform().localScale(), (Vec3{H / 1280, H / 98.46f, 0}));
    // The division is done in integers before the cast: 1280 / 48 gives 26, so the borders lie at
    // 1254 and 26. Dividing as floats would give 26.67 and miss the exact comparison.
    EXPECT_EQ(heightOf(ui.border3), static_cast<float>(c.h - c.h / 48));
    EXPECT_EQ(heightOf(ui.border4), static_cast<float>(c.h / 48));
    EXPECT_FLOAT_EQ(ui.platform1Y, 0.95f * H);
    EXPECT_FLOAT_EQ(ui.platform4Y, 0.2f * H);
    // 1280 / 256 = 5 units a step, the speed the background test relies on.
    EXPECT_FLOAT_EQ(UI::scrollSpeed, H / 256);
    // The leaderboard's list area, re-laid every frame while the leaderboard shows.
    ui.lbPanel->setActive(true);
    w.step();
    // The two 16:9 sizes share the same insets, 200 and -145; the taller 1080 x 2340 screen gets
    // larger ones.
    EXPECT_FLOAT_EQ(ui.leaderboard->transform().offsetMin().y, c.lbLow);
    EXPECT_FLOAT_EQ(ui.leaderboard->transform().offsetMax().y, c.lbHigh);
  }
}

// A started scene on the main menu, English.
class UIMenuTest : public ::testing::Test {
 protected:
  // The language has to be stored before the first step, or the scene would start with the
  // language panel up and empty captions. Each test gets its own world, so changes to static state
  // end with it.
  explicit UIMenuTest(int w = 720, int h = 1280) : w_(nullptr, w, h) {
    w_.prefs->setString("language", "english");
    w_.step();
  }
  UI& ui() { return w_.ui(); }
  testing::ScreensWorld w_;
};

TEST_F(UIMenuTest, TheMenuPoseHidesTheGameScreensElements) {
  // A tenth of the 1280 screen height. The hidden elements are parked one or three of these away
  // from their rest, and the first platform a full screen height below its own.
  const float d = 128;
  EXPECT_FLOAT_EQ(heightOf(ui().spike), ui().spikeY + d);
  EXPECT_FLOAT_EQ(heightOf(ui().spike2), ui().spikeY + d);
  EXPECT_FLOAT_EQ(heightOf(ui().bottomSpike), ui().spike2Y - d);
  EXPECT_FLOAT_EQ(heightOf(&ui().life->gameObject()), ui().lifeY + 3 * d);
  EXPECT_FLOAT_EQ(heightOf(&ui().scoreText->gameObject()), ui().scoreY + 3 * d);
  EXPECT_FLOAT_EQ(heightOf(ui().platform1.get()), ui().platform1Y - 1280);
  // The stage's objects are hidden with the game screen.
  EXPECT_FALSE(ui().UIPanel->activeSelf());
  EXPECT_FALSE(w_.scene().find("Stage")->activeSelf());
  EXPECT_FALSE(w_.scene().find("Player")->activeSelf());
  EXPECT_FALSE(ui().platform1->activeSelf());
}

TEST_F(UIMenuTest, TheOpeningAnimationSlidesEachElementToItsRest) {
  LogCapture log;
  w_.click("single");
  // The click itself sets the flag and swaps the panels; no frame has run yet.
  ASSERT_TRUE(ui().startingGame);
  EXPECT_TRUE(ui().UIPanel->activeSelf());
  EXPECT_FALSE(ui().menuPanel->activeSelf());
  EXPECT_EQ(log.count("Starting Single"), 1);
  GameObject* watched[] = {ui().spike, &ui().life->gameObject(), ui().platform1.get(),
                           ui().platform4.get()};
  int moves[4] = {0, 0, 0, 0};
  int frames = 0;
  // The cap turns an animation that never ends into a failed count instead of a hang.
  while (ui().startingGame && frames < 200) {
    float before[4];
    for (int i = 0; i < 4; ++i) before[i] = heightOf(watched[i]);
    w_.step();
    ++frames;
    // Counts the frames in which each object moved, so an element that has arrived stops adding.
    for (int i = 0; i < 4; ++i) moves[i] += heightOf(watched[i]) != before[i];
  }
  // The spike starts at spikeY + 128 and ends at spikeY - 7, so it covers 135 units in 15 moves, 9
  // each. Fourteen moves make only 126, and the fifteenth carries it 7 past the mark. The life
  // display covers 387 in 43 moves, and the platforms 1288 in 46 moves of 28, ending 8 beyond.
  EXPECT_EQ(moves[0], 15);
  EXPECT_EQ(moves[1], 43);
  EXPECT_EQ(moves[2], 46);
  EXPECT_EQ(moves[3], 46);
  EXPECT_EQ(frames, 47) << "the frame after platform4 arrived ends the animation";
  EXPECT_FLOAT_EQ(heightOf(ui().spike), ui().spikeY - 7);
  EXPECT_FLOAT_EQ(heightOf(&ui().life->gameObject()), ui().lifeY - 3);
  EXPECT_FLOAT_EQ(heightOf(ui().platform1.get()), ui().platform1Y + 8);
  EXPECT_TRUE(w_.scene().find("Player")->activeSelf());
  EXPECT_TRUE(ui().platform1->activeSelf());
  // Offline: the tutorial hint, not the run.
  EXPECT_TRUE(ui().tutorialPanel->activeSelf());
  EXPECT_EQ(ui().tutText->text, "TAP AND HOLD ANY SIDE TO MOVE");
  EXPECT_FALSE(GameCode::running);
  EXPECT_EQ(log.count("Setting Tut Panel"), 1);
  EXPECT_EQ(log.count("(Test) Ad Interval:1"), 1);
  // That line belongs to a later start in the same run, as the next test shows.
  EXPECT_FALSE(log.anyContains("concurrent times"));
}

TEST_F(UIMenuTest, ASecondStartWithoutPlatformsFinishesAtOnce) {
  w_.click("single");
  // More than the 47 frames of the opening, so the hint is already up when the touch comes.
  w_.step(60);
  w_.world->touchDown(100, 100);  // the first touch ends the hint
  w_.step();
  w_.world->touchUp();
  w_.step();
  ASSERT_TRUE(GameCode::running);
  ASSERT_FALSE(ui().tutorialPanel->activeSelf());
  // Back to the menu first, so the next start is a second one in the same scene.
  ui().Menu();
  for (ObjRef* p : {&ui().platform1, &ui().platform2, &ui().platform3, &ui().platform4})
    w_.scene().destroy(p->get());
  w_.step();
  LogCapture log;
  ui().proceedStartSingle();
  w_.step();
  // One frame is enough here, where the first opening took 47: with the platforms gone there is
  // nothing left to wait for.
  EXPECT_FALSE(ui().startingGame);
  EXPECT_TRUE(ui().tutorialPanel->activeSelf());
  EXPECT_EQ(log.count("Setting up game UI for concurrent times"), 1);
  w_.step(3);
  // Still one after three more frames, so the setup runs once per start and not on each frame.
  EXPECT_EQ(log.count("Setting up game UI for concurrent times"), 1);
}

TEST_F(UIMenuTest, AConnectedGameStartsRunningWithoutTheHint) {
  // Set before the start, because the connection decides how the opening ends: offline shows the
  // hint and waits for a touch, while a host goes straight into the run.
  Multiplayer::connection = Multiplayer::Connection::Host;
  ui().proceedStartSingle();
  w_.step(47);
  EXPECT_FALSE(ui().startingGame);
  EXPECT_TRUE(GameCode::running);
  EXPECT_FALSE(ui().tutorialPanel->activeSelf());
}

TEST_F(UIMenuTest, TheBackgroundLoopsOnThe512thStep) {
  // The step count below holds only for this speed, so a changed speed stops the test here.
  ASSERT_FLOAT_EQ(UI::scrollSpeed, 5);
  int resetAt = 0;
  for (int i = 1; i <= 600 && !resetAt; ++i) {
    ui().scroll();
    // img3 leaves iy3 on the first step, so being there again means the loop has reset. 512 steps
    // of 5 make 2560 units, the distance from iy3 at -1920 up to iy at 640.
    if (heightOf(ui().img3) == ui().iy3) resetAt = i;
  }
  EXPECT_EQ(resetAt, 512);
  EXPECT_EQ(heightOf(ui().img), ui().iy);
  EXPECT_EQ(heightOf(ui().img2), ui().iy2);
}

TEST_F(UIMenuTest, MenuResetsTheMatchButKeepsTheBetPosition) {
  // Everything that follows is moved off its menu value first, so each check after Menu() proves a
  // reset.
  Multiplayer::stake = 1000;
  UI::index = 3;
  Multiplayer::state = Multiplayer::State::Finished;
  Multiplayer::ready = Multiplayer::winner = Multiplayer::pending = true;
  Multiplayer::type = Multiplayer::GameType::OnevOne;
  Multiplayer::connection = Multiplayer::Connection::Client;
  GameCode::mp->matchID = "m1";
  GameCode::running = true;
  GameCode::score = 33;
  ui().UIPanel->setActive(true);
  LogCapture log;
  ui().Menu();
  EXPECT_EQ(Multiplayer::stake, 100);
  // The stake falls back to 100 while the index stays at 3, so after Menu() the two need not
  // agree.
  EXPECT_EQ(UI::index, 3);
  EXPECT_EQ(Multiplayer::state, Multiplayer::State::Searching);
  // One check for three flags: it fails if any of them is still set.
  EXPECT_FALSE(Multiplayer::ready || Multiplayer::winner || Multiplayer::pending);
  EXPECT_EQ(Multiplayer::type, Multiplayer::GameType::Single);
  EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Offline);
  EXPECT_EQ(GameCode::mp->matchID, "");
  EXPECT_FALSE(GameCode::running);
  EXPECT_EQ(GameCode::score, 0) << "the element reset ran";
  EXPECT_TRUE(ui().menuPanel->activeSelf());
  EXPECT_FALSE(ui().UIPanel->activeSelf());
  EXPECT_EQ(log.count("Cancelling and deleting database"), 1);
}

TEST(UIVersionGate, AnOlderBuildThanTheCloudAsksForDoesNotStart) {
  const struct {
    int32_t cloud;
    // 9 starts and 10 is refused, so the build counts as version 9 and an equal number is enough.
    // A cloud value of 0 starts as well.
    bool starts;
  } cases[] = {{0, true}, {9, true}, {10, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.cloud);
    testing::ScreensWorld w;
    w.prefs->setString("language", "english");
    w.step();
    // Drops the sounds of the scene start, so the list below holds only what this click played.
    w.world->audio().clear();
    FBHolder::version = c.cloud;
    w.click("single");
    EXPECT_EQ(w.ui().startingGame, c.starts);
    EXPECT_EQ(w.ui().menuPanel->activeSelf(), !c.starts);
    // Compares the whole list, so a second toast or a different text counts as no match.
    const bool toast = w.toasts() == std::vector<std::string>{"Update App to the latest version"};
    EXPECT_EQ(toast, !c.starts);
    EXPECT_EQ(w.world->audio().clipsPlayed().empty(), !c.starts) << "no click when refused";
  }
}

TEST_F(UIMenuTest, TheMultiMenuButtons) {
  w_.click("multi");
  EXPECT_TRUE(ui().multiMenuPanel->activeSelf());
  EXPECT_FALSE(ui().menuPanel->activeSelf());
  EXPECT_EQ(ui().multiMenuHeaderText->text, "MULTI-PLAYER");
  EXPECT_EQ(ui().multiMenuText2->text, "ROYAL RUMBLE");
  EXPECT_EQ(ui().multiMenuText3->text, "LEAGUE");
  EXPECT_EQ(ui().backTextMulti->text, "Back");
  // The recorder keeps toasts until it is cleared, and the comparison below wants this button's
  // alone.
  w_.services->toasts->clear();
  w_.click("leagueButton");
  EXPECT_EQ(w_.toasts(), std::vector<std::string>{"League is coming soon"});
  // The 1v1 entry opens the bet panel; its back control returns here.
  w_.services->toasts->clear();
  // The panels are checked straight after each click, with no frame between: the handlers switch
  // them at once.
  w_.click("oneVOneButton");
  EXPECT_TRUE(w_.toasts().empty());
  EXPECT_TRUE(ui().OneVOnePanel->activeSelf());
  EXPECT_FALSE(ui().multiMenuPanel->activeSelf());
  w_.click("oneVOneBack");
  EXPECT_FALSE(ui().OneVOnePanel->activeSelf());
  EXPECT_TRUE(ui().multiMenuPanel->activeSelf());
  // The Royal Rumble entry opens the tournament browser; its back control returns here.
  w_.click("royalButton");
  EXPECT_TRUE(ui().RoyalPanel->activeSelf());
  EXPECT_FALSE(ui().multiMenuPanel->activeSelf());
  w_.click("royalBack");
  EXPECT_FALSE(ui().RoyalPanel->activeSelf());
  EXPECT_TRUE(ui().multiMenuPanel->activeSelf());
  // Gives the back button something to undo; the last check expects it to drop the connection as
  // well as change the panel.
  Multiplayer::connection = Multiplayer::Connection::Host;
  w_.click("backMulti");
  EXPECT_TRUE(ui().menuPanel->activeSelf());
  EXPECT_FALSE(ui().multiMenuPanel->activeSelf());
  EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Offline);
}

TEST_F(UIMenuTest, ExitEndsTheApplicationWithoutAClick) {
  w_.world->audio().clear();
  w_.click("exit");
  // The quit request is only recorded, so the test goes on and can check that no sound was played.
  EXPECT_EQ(w_.services->quit->count, 1);
  EXPECT_TRUE(w_.world->audio().clipsPlayed().empty());
}

TEST_F(UIMenuTest, ChoosingALanguageStoresItAndRefreshesTheMenuAndProfile) {
  ui().profilePanel->setActive(true);
  LogCapture log;
  // English goes first so that its texts are in place; burmese then replaces all but the two it
  // lacks. The store ends up with the later choice.
  w_.click("englishButton");
  w_.click("burmeseButton");
  EXPECT_EQ(w_.prefs->getString("language"), "burmese");
  EXPECT_EQ(ui().menuText4->text, "ထွက်ပေါက်");
  EXPECT_EQ(ui().profileLabel->text, "ပရိုဖိုင်");
  EXPECT_EQ(ui().backTextProfile->text, "Bumalik");
  EXPECT_EQ(Strings::ernMoreText, "EARN MORE !") << "burmese keeps the earlier text";
  EXPECT_EQ(log.count("englishSet"), 1);
  EXPECT_FALSE(log.anyContains("burmeseSet"));
  ASSERT_NE(ui().langImage, nullptr);
  const auto* raw = ui().langImage->getComponent<RawImage>();
  const auto* image = ui().langImage->getComponent<Image>();
  // The picture name is read from the RawImage if the object has one, otherwise from the Image's
  // sprite.
  EXPECT_EQ(raw ? raw->texture : image->sprite, "burmese");
}

// Sounds on the recording audio backend: effects on channels 0 and 1, music on 2.
TEST_F(UIMenuTest, TheSoundSwitchSilencesClicksAndLeavesNoLoopRunning) {
  GameCode& game = w_.game();
  RecordingAudio& audio = w_.world->audio();
  // A spin starts looping while effects are on...
  game.playSound(GameCode::Sound::Spin);
  ASSERT_TRUE(audio.channel(1).playing);
  ASSERT_TRUE(audio.channel(1).loop);
  // ...and effects go off: that press is silent.
  audio.clear();
  w_.click("soundSwitch");
  // The switch has already taken effect when the press would sound, so turning effects off is
  // silent and turning them on clicks.
  EXPECT_FALSE(game.isSound);
  EXPECT_TRUE(audio.clipsPlayed().empty());
  // The stored value is inverted: 1 means off and 0 means on. Both switches use it this way, and
  // reading it as "enabled" would flip the player's choice.
  EXPECT_EQ(w_.prefs->getInt("sound"), 1);
  // The wheel's end, silent now, still cuts the loop.
  game.playSound(GameCode::Sound::SpinEnd);
  EXPECT_FALSE(audio.channel(1).playing);
  // Starting a spin while effects are off must not set the channel going either.
  game.playSound(GameCode::Sound::Spin);
  EXPECT_FALSE(audio.channel(1).playing);
  // Effects back on: that press clicks.
  audio.clear();
  w_.click("soundSwitch");
  EXPECT_TRUE(game.isSound);
  EXPECT_EQ(audio.clipsPlayed(), std::vector<std::string>{game.buttonClip});
  EXPECT_EQ(w_.prefs->getInt("sound"), 0);
}

TEST_F(UIMenuTest, TheMusicSwitchPausesAndResumesTheSameTrack) {
  RecordingAudio& audio = w_.world->audio();
  // Kept to show that the same clip is on the channel after the pause.
  const std::string track = audio.channel(2).clip;
  ASSERT_TRUE(audio.channel(2).playing);
  w_.click("musicSwitch");
  EXPECT_TRUE(audio.channel(2).paused);
  EXPECT_EQ(w_.prefs->getInt("music"), 1);
  // Forgets the first press, so the events read below come from switching the music back on.
  audio.clear();
  w_.click("musicSwitch");
  EXPECT_TRUE(audio.channel(2).playing);
  EXPECT_EQ(audio.channel(2).clip, track);
  bool resumed = false, restarted = false;
  for (auto& e : audio.events()) {
    // The press can make its own click on an effects channel, and that "play" must not be taken
    // for the music starting over.
    if (e.channel != 2) continue;
    resumed |= e.what == "resume";
    restarted |= e.what == "play";
  }
  EXPECT_TRUE(resumed);
  // A "play" on channel 2 would begin the track again from the top; only "resume" continues it.
  EXPECT_FALSE(restarted) << "the track goes on where it paused";
  EXPECT_EQ(w_.prefs->getInt("music"), 0);
}

}  // namespace
}  // namespace pobo
