#include <cstring>

#include <gtest/gtest.h>

#include "desktop/DesktopInput.h"
#include "desktop/SceneGeometry.h"
#include "headless/HeadlessWorld.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollView.h"

namespace pobo {
namespace {

// The 720x1280 design screen; the window shows it 1:1, so window y = 1280 - game y.
class DesktopInputTest : public ::testing::Test {
 protected:
  DesktopInputTest() : world({720, 1280, 1}), input(world.engine(), 720, 1280) {
    // Later objects lie over earlier ones: "cover" keeps the mouse from "below", while "glass",
    // whose colour has zero alpha, lies over "play" and lets the press through. "hidden" is
    // inactive, yet the loop below still finds it by name to add its listener.
    world.loadSceneText(R"({"objects": [
      {"name": "play", "pos": [200, 600], "size": [200, 100], "Panel": {"color": "#00ff00"},
       "Button": {}, "children": [{"name": "label", "size": [200, 100], "Text": {"text": "PLAY"}}]},
      {"name": "hidden", "active": false, "pos": [200, 300], "size": [200, 100], "Button": {}},
      {"name": "below", "pos": [200, 150], "size": [200, 100], "Button": {}},
      {"name": "cover", "pos": [200, 150], "size": [300, 120], "Panel": {"color": "#000000aa"}},
      {"name": "glass", "pos": [200, 600], "size": [300, 300], "Panel": {"color": "#00000000"}},
      {"name": "field", "pos": [200, 450], "size": [300, 60], "InputField": {"placeholder": "email"}}
    ]})");
    input.setViewport({0, 0, 720, 1280}, 1.0f);
    for (const char* n : {"play", "hidden", "below"})
      world.scene().find(n)->getComponent<Button>()->addListener(
          [this, n] { clicks.push_back(n); });
  }

  // Called without events it just lets a frame pass, which turns Began into Stationary and clears
  // a touch that has Ended.
  void frame(const std::vector<SDL_Event>& events = {}) {
    input.beginFrame();
    for (auto& e : events) input.handle(e);
    input.endFrame();
    world.engine().frame(1.0 / 60);
  }
  static SDL_Event mouse(Uint32 type, int x, int gameY) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, so the position must go into the member that matches the type. The y
    // given is a game height: 700 is stored as window y 580.
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = 1280 - gameY;
    } else {
      e.button.x = x;
      e.button.y = 1280 - gameY;
      e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
  }
  static SDL_Event key(Uint32 type, SDL_Keycode k, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    return e;
  }
  std::vector<TouchPhase> phases() {
    std::vector<TouchPhase> out;
    for (auto& t : world.engine().input().touches) out.push_back(t.phase);
    return out;
  }

  // Must stay declared before input: members are built in this order, and input is constructed
  // from this world's engine and destroyed before it.
  HeadlessWorld world;
  DesktopInput input;
  std::vector<std::string> clicks;
};

TEST_F(DesktopInputTest, MouseIsTheFirstTouchWithItsPhases) {
  frame({mouse(SDL_MOUSEBUTTONDOWN, 50, 700)});
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Began});
  EXPECT_FLOAT_EQ(world.engine().input().touches[0].position.y, 700);  // y up
  frame();
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Stationary});
  frame({mouse(SDL_MOUSEMOTION, 60, 690)});
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Moved});
  EXPECT_FLOAT_EQ(world.engine().input().touches[0].position.x, 60);
  frame({mouse(SDL_MOUSEBUTTONUP, 60, 690)});
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Ended});
  frame();
  EXPECT_TRUE(phases().empty());
}

TEST_F(DesktopInputTest, AQuickTapStillBeginsThenEnds) {
  // Both events arrive in one frame, but the release shows only in the next, so code that looks
  // once a frame still sees the touch begin.
  frame({mouse(SDL_MOUSEBUTTONDOWN, 50, 700), mouse(SDL_MOUSEBUTTONUP, 50, 700)});
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Began});
  frame();
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Ended});
}

TEST_F(DesktopInputTest, ClickingAButtonRunsItNextFrame) {
  frame({mouse(SDL_MOUSEBUTTONDOWN, 200, 600)});
  EXPECT_TRUE(clicks.empty());
  // Released on its child text: bubbles up; the click runs at the start of the engine's frame.
  frame({mouse(SDL_MOUSEBUTTONUP, 210, 590)});
  EXPECT_EQ(clicks, std::vector<std::string>{"play"});
  frame();
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(DesktopInputTest, NoClickWhenReleasedOutsideOrHiddenOrCovered) {
  struct Case {
    int downX, downY, upX, upY;
  } cases[] = {
      {200, 600, 600, 1000},  // pressed on the button, released outside
      {600, 1000, 200, 600},  // pressed outside, released on it
      {200, 300, 200, 300},   // an inactive button
      {200, 150, 200, 150},   // a panel drawn over the button takes the press
  };
  for (auto& c : cases) {
    // Press and release go in separate frames, and an idle frame follows so that a late click
    // would still be recorded.
    frame({mouse(SDL_MOUSEBUTTONDOWN, c.downX, c.downY)});
    frame({mouse(SDL_MOUSEBUTTONUP, c.upX, c.upY)});
    frame();
  }
  EXPECT_TRUE(clicks.empty());
}

TEST_F(DesktopInputTest, HitTestSkipsTransparentPanelsAndTexts) {
  GameObject* hit = input.hitTest({200, 600});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "play");  // not the clear "glass" above it, nor its label
}

TEST_F(DesktopInputTest, KeysSteerAsATouchOnEitherHalf) {
  world.engine().input().steering = true;  // a game in play
  frame({key(SDL_KEYDOWN, SDLK_LEFT)});
  ASSERT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Began});
  EXPECT_LT(world.engine().input().touches[0].position.x, 360);
  frame();
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Stationary});
  frame({key(SDL_KEYDOWN, SDLK_d)});  // the side pressed last wins
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Moved});
  EXPECT_GT(world.engine().input().touches[0].position.x, 360);
  frame({key(SDL_KEYUP, SDLK_d)});
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Moved});
  EXPECT_LT(world.engine().input().touches[0].position.x, 360);
  frame({key(SDL_KEYUP, SDLK_LEFT)});
  EXPECT_EQ(phases(), std::vector<TouchPhase>{TouchPhase::Ended});
  frame();
  EXPECT_TRUE(phases().empty());
}

// A press that begins on a control belongs to the control: its touch says so in every phase,
// so the game does not steer with it; a press elsewhere is the game's.
TEST_F(DesktopInputTest, APressOnAControlIsMarkedInEveryPhase) {
  auto marks = [this] {
    std::vector<bool> out;
    for (auto& t : world.engine().input().touches) out.push_back(t.onControl);
    return out;
  };
  frame({mouse(SDL_MOUSEBUTTONDOWN, 200, 600)});  // on "play"
  EXPECT_EQ(marks(), std::vector<bool>{true});
  frame();
  EXPECT_EQ(marks(), std::vector<bool>{true});
  frame({mouse(SDL_MOUSEBUTTONUP, 200, 600)});
  EXPECT_EQ(marks(), std::vector<bool>{true});
  frame();
  EXPECT_EQ(clicks, std::vector<std::string>{"play"});
  frame({mouse(SDL_MOUSEBUTTONDOWN, 600, 1000)});  // on nothing
  EXPECT_EQ(marks(), std::vector<bool>{false});
  frame({mouse(SDL_MOUSEBUTTONUP, 600, 1000)});
  EXPECT_EQ(marks(), std::vector<bool>{false});
}

TEST_F(DesktopInputTest, EscapeIsTheBackKeyForOneFrame) {
  frame({key(SDL_KEYDOWN, SDLK_ESCAPE)});
  EXPECT_TRUE(Input::getKeyDown(Key::Escape));
  frame();
  // The press counts for a single frame, even though no key-up event was sent.
  EXPECT_FALSE(Input::getKeyDown(Key::Escape));
}

TEST_F(DesktopInputTest, TypingGoesToTheFieldClickedOn) {
  auto* field = world.scene().find("field")->getComponent<InputField>();
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "ab");
  frame({text});
  EXPECT_EQ(field->text, "");  // nothing focused yet
  // A press and release in one frame are enough to focus the field. The touch they make ends in
  // the next frame, which is why Ended is accepted below.
  frame({mouse(SDL_MOUSEBUTTONDOWN, 200, 450), mouse(SDL_MOUSEBUTTONUP, 200, 450)});
  EXPECT_TRUE(field->focused);
  std::strcpy(text.text.text, "jo\xC3\xA9");
  frame({text, key(SDL_KEYDOWN, SDLK_a)});  // typing letters does not steer
  EXPECT_EQ(field->text, "jo\xC3\xA9");
  EXPECT_TRUE(phases().empty() || phases() == std::vector<TouchPhase>{TouchPhase::Ended});
  // The accented letter is the two bytes C3 A9; backspace removes both, since cutting only one
  // would leave broken UTF-8.
  frame({key(SDL_KEYDOWN, SDLK_BACKSPACE)});
  EXPECT_EQ(field->text, "jo");
  // Return takes the focus from the field and still reaches the game as a key press.
  frame({key(SDL_KEYDOWN, SDLK_RETURN)});
  EXPECT_FALSE(field->focused);
  EXPECT_TRUE(Input::getKeyDown(Key::Return));
}

TEST_F(DesktopInputTest, KeyboardNavFocusFollowsReadingOrderAndSkipsCoveredControls) {
  auto focused = [&] {
    GameObject* f = input.focus().focused();
    return f ? f->name : std::string();
  };
  EXPECT_EQ(focused(), "");  // hidden until a key is used
  frame({key(SDL_KEYDOWN, SDLK_TAB)});
  EXPECT_EQ(focused(), "play");  // the first control; "below" is covered, "hidden" inactive
  frame({key(SDL_KEYDOWN, SDLK_TAB)});
  EXPECT_EQ(focused(), "field");
  frame({key(SDL_KEYDOWN, SDLK_TAB)});
  EXPECT_EQ(focused(), "play");  // round again
  frame({key(SDL_KEYDOWN, SDLK_TAB, KMOD_SHIFT)});
  EXPECT_EQ(focused(), "field");
  frame({key(SDL_KEYDOWN, SDLK_UP)});
  EXPECT_EQ(focused(), "play");
  EXPECT_TRUE(clicks.empty());
  frame({key(SDL_KEYDOWN, SDLK_SPACE)});
  EXPECT_EQ(clicks, std::vector<std::string>{"play"});
  EXPECT_TRUE(world.engine().input().touches.empty()) << "menu keys do not steer";
  // Return on a field starts typing into it; the field keeps its keys until Tab.
  frame({key(SDL_KEYDOWN, SDLK_DOWN)});
  frame({key(SDL_KEYDOWN, SDLK_RETURN)});
  auto* field = world.scene().find("field")->getComponent<InputField>();
  EXPECT_TRUE(field->focused);
  frame({key(SDL_KEYDOWN, SDLK_UP)});
  EXPECT_EQ(focused(), "field");
  frame({key(SDL_KEYDOWN, SDLK_TAB)});
  EXPECT_FALSE(field->focused);
  EXPECT_EQ(focused(), "play");
  // The mouse hides the focus.
  frame({mouse(SDL_MOUSEBUTTONDOWN, 600, 1000), mouse(SDL_MOUSEBUTTONUP, 600, 1000)});
  EXPECT_EQ(focused(), "");
}

TEST_F(DesktopInputTest, QuitEventEndsTheGame) {
  SDL_Event q{};
  q.type = SDL_QUIT;
  EXPECT_FALSE(input.quitRequested());
  frame({q});
  EXPECT_TRUE(input.quitRequested());
}

TEST(SceneGeometry, BoxFollowsParentScaleAndRotation) {
  HeadlessWorld world({720, 1280, 1});
  world.loadSceneText(R"({"objects": [{"name": "p", "pos": [360, 640], "scale": 2, "rot": 90,
    "children": [{"name": "c", "pos": [10, 0], "size": [30, 20], "scale": [1, -1]}]}]})");
  Box b = boxOf(*world.scene().find("c"));
  EXPECT_NEAR(b.centre.x, 360, 1e-3);
  EXPECT_NEAR(b.centre.y, 660, 1e-3);  // (10,0) doubled and turned a quarter
  // The size takes the parent's scale: 30 * 2 and 20 * 2. The child's negative y scale shows up as
  // flipY, not as a negative height.
  EXPECT_FLOAT_EQ(b.size.x, 60);
  EXPECT_FLOAT_EQ(b.size.y, 40);
  EXPECT_FLOAT_EQ(b.angle, 90);
  EXPECT_TRUE(b.flipY);
  // After the turn the box reaches 20 to each side and 30 up and down, so the offset (19, 29) is
  // inside and (29, 19) is not.
  EXPECT_TRUE(b.contains({360 + 19, 660 + 29}));  // turned: 40 wide, 60 tall
  EXPECT_FALSE(b.contains({360 + 29, 660 + 19}));
  EXPECT_FLOAT_EQ(flipY(0, 1280), 1280);
  EXPECT_FLOAT_EQ(flipY(1280, 1280), 0);
}

TEST(SceneGeometry, WalkSkipsInactiveSubtreesAndClipsScrollViews) {
  HeadlessWorld world({720, 1280, 1});
  world.loadSceneText(R"({"objects": [
    {"name": "off", "active": false, "children": [{"name": "offChild"}]},
    {"name": "list", "pos": [360, 640], "size": [400, 200], "ScrollView": {"refs": {"content": "rows"}},
     "children": [{"name": "rows", "size": [400, 200], "VerticalLayout": {"spacing": 10},
       "children": [{"name": "r1", "size": [400, 100]}, {"name": "r2", "size": [400, 100]},
                    {"name": "r3", "size": [400, 100]}]}]}]})");
  std::vector<std::string> seen;
  std::optional<ClipRect> clipOfRow;
  walkShown(world.scene().roots(), true, [&](GameObject& o, const std::optional<ClipRect>& clip) {
    seen.push_back(o.name);
    if (o.name == "r1") clipOfRow = clip;
  });
  // Parents come before their children, and neither the inactive object nor its child is visited.
  EXPECT_EQ(seen, (std::vector<std::string>{"list", "rows", "r1", "r2", "r3"}));
  ASSERT_TRUE(clipOfRow);
  // The list is centred at y 640 and is 200 tall, so its rows are clipped to 540..740.
  EXPECT_FLOAT_EQ(clipOfRow->top, 740);
  EXPECT_FLOAT_EQ(clipOfRow->bottom, 540);
  GameObject& list = *world.scene().find("list");
  EXPECT_FLOAT_EQ(scrollOverflow(list), 120);                       // 3 rows and 2 gaps: 320 of 200
  EXPECT_FLOAT_EQ(boxOf(*world.scene().find("r1")).centre.y, 690);  // first row at the top
  // 0 means scrolled to the end. The walk is repeated with an empty visitor so that the rows are
  // placed anew before r3 is read: half a row above the list's bottom edge, 540 + 50 = 590.
  list.getComponent<ScrollView>()->verticalNormalizedPosition = 0;
  walkShown(world.scene().roots(), true, [](GameObject&, const std::optional<ClipRect>&) {});
  EXPECT_FLOAT_EQ(boxOf(*world.scene().find("r3")).centre.y, 590);  // last row at the bottom
}

// A dialog may hand the focus back to a field (after a refused entry); a field that is
// hidden while focused takes no more typing.
TEST_F(DesktopInputTest, FocusRequestsAreHonouredAndHiddenFieldsLoseTheFocus) {
  GameObject* obj = world.scene().find("field");
  auto* field = obj->getComponent<InputField>();
  // The input layer takes up the request while a frame runs, so frame() must come before the
  // checks.
  field->requestFocus();
  frame();
  EXPECT_TRUE(field->focused);
  EXPECT_EQ(input.focusedField(), obj);
  obj->setActive(false);
  frame();
  EXPECT_FALSE(field->focused);
  EXPECT_EQ(input.focusedField(), nullptr);
  field->requestFocus();  // a hidden field is not given the focus
  frame();
  EXPECT_EQ(input.focusedField(), nullptr);
}

}  // namespace
}  // namespace pobo

namespace pobo {
namespace {

// A game pixel sent as a window point comes back as the same pixel, however the window shows
// the screen: else a finger put down as window points (the autopilot's) lands elsewhere.
TEST_F(DesktopInputTest, WindowPointsOfGamePixelsMapBackToThem) {
  // viewport is the rectangle that shows the game, and ratio is how many drawable pixels make one
  // window point.
  struct Case {
    SDL_Rect viewport;
    float ratio;
  } cases[] = {
      {{0, 0, 720, 1280}, 1.0f},    // 1:1
      {{140, 0, 720, 1280}, 1.0f},  // bars left and right
      {{0, 90, 360, 640}, 1.0f},    // half size, bars above and below
      {{40, 0, 1440, 2560}, 2.0f},  // two drawable pixels a window point
  };
  // The opposite corners and the centre bring out a wrong offset or a wrong y flip; the two points
  // at y 384 lie at 20% and 80% of the width.
  const Vec2 points[] = {{0, 0}, {144, 384}, {576, 384}, {360, 640}, {720, 1280}};
  for (const auto& c : cases) {
    input.setViewport(c.viewport, c.ratio);
    for (Vec2 p : points) {
      SCOPED_TRACE(std::to_string(c.viewport.x) + "," + std::to_string(c.viewport.y) + " " +
                   std::to_string(c.viewport.w) + " x" + std::to_string(c.ratio) + " at " +
                   std::to_string(p.x) + "," + std::to_string(p.y));
      Vec2 w = input.windowFromPoint(p);
      Vec2 back = input.pointFromWindow(w.x, w.y);
      EXPECT_NEAR(back.x, p.x, 0.01);
      EXPECT_NEAR(back.y, p.y, 0.01);
    }
  }
}

}  // namespace
}  // namespace pobo
