/*
 * Loads scenes from JSON text and checks both outcomes: a good scene gives placed objects,
 * configured components, templates and working buttons, and a broken one throws an error that says
 * where the mistake is. The fixture registers a test component and a test operation first, because
 * scene text refers to both by name.
 */
#include <gtest/gtest.h>

#include <string>

#include "headless/HeadlessWorld.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace pobo {
namespace {

// Has one required reference and one optional number, so scenes can test both a missing reference
// and a default.
struct Needy : Behaviour<Needy> {
  ObjRef target;
  int speed = 0;
  void configure(const ComponentConfig& cfg) override {
    target = cfg.ref("target");
    speed = cfg.integer("speed", 1);
  }
};

class SceneLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentRegistry::add<Needy>("Needy");
    // The lambda captures this fixture, so the button may only be clicked while the test that
    // registered it is running.
    Operations::add("Test.go", [this](const std::string& arg) { calls.push_back(arg); });
  }
  std::vector<std::string> calls;
};

TEST_F(SceneLoaderTest, BuildsObjectsComponentsTemplatesAndButtons) {
  // The panel is laid out for 720 x 1280, so fitting this screen scales x by 1.5 and y by about
  // 1.83.
  HeadlessWorld w({1080, 2340, 1});
  w.loadSceneText(R"({
    "objects": [
      {"name": "UIPanel", "pos": [360, 640], "size": [720, 1280], "fit": "screen",
       "children": [
         {"name": "Title", "pos": [0, 500], "size": [600, 80],
          "Text": {"text": "HAUPTMENÜ", "size": 48, "color": "#ffcc00"}},
         {"name": "Play", "tag": "PlayTag", "Button": {"onClick": "Test.go", "arg": "french"},
          "Needy": {"speed": 7, "refs": {"target": "platform"}}}
       ]}
    ],
    "templates": [{"name": "platform", "tag": "Platform", "children": [{"name": "icon"}]}]
  })");
  GameObject* panel = w.scene().find("UIPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_FLOAT_EQ(panel->transform().position().x, 540);   // 360 * 1080/720
  EXPECT_FLOAT_EQ(panel->transform().position().y, 1170);  // 640 * 2340/1280
  EXPECT_FLOAT_EQ(panel->transform().localScale().y, 2340.0f / 1280.0f);
  auto* title = w.scene().find("UIPanel/Title")->getComponent<Text>();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text, "HAUPTMENÜ");
  EXPECT_EQ(title->fontSize, 48);
  // ff is 255, cc is 204 and 00 is 0; a colour without alpha becomes opaque.
  EXPECT_EQ(title->color, (Color{255, 204, 0, 255}));

  GameObject* play = w.scene().findWithTag("PlayTag");
  auto* needy = play->getComponent<Needy>();
  EXPECT_EQ(needy->speed, 7);
  // The template stands after the object that refers to it, so references must resolve regardless
  // of order in the text.
  EXPECT_EQ(needy->target.get(), w.scene().findTemplate("platform"));
  ASSERT_EQ(w.scene().findTemplate("platform")->children().size(), 1u);

  // The click finds the operation by its name and passes the button's arg to it.
  play->getComponent<Button>()->click();
  EXPECT_EQ((std::vector<std::string>{"french"}), calls);
}

// Each scene holds one mistake, and the message must contain the given part. The parts that begin
// with "scene file bad.json" also check that the file is named.
TEST_F(SceneLoaderTest, BrokenSceneDataStopsStartUpNamingFileAndObject) {
  struct Case {
    const char* scene;
    const char* mustSay;
  } cases[] = {
      {R"({"objects": [{"name": "Single", "Button": {"onClick": "Test.og"}}]})",
       "scene file bad.json: object 'Single': unknown operation 'Test.og'"},
      {R"({"objects": [{"name": "Spawner", "Needy": {}}]})",
       "object 'Spawner': missing reference 'target'"},
      {R"({"objects": [{"name": "Spawner", "Needy": {"refs": {"target": "nowhere"}}}]})",
       "reference 'target' names a missing object 'nowhere'"},
      {R"({"objects": [{"name": "X", "Sprinkler": {}}]})", "unknown component type 'Sprinkler'"},
      {R"({"objects": [{"name": "X", "Text": {"size": "big"}}]})",
       "field 'size' must be an integer"},
      {R"({"objects": [{"name": "X", "poz": [1, 2]}]})", "unknown key 'poz'"},
      {R"({"objects": [{"name": "X",)", "scene file bad.json: malformed JSON"},
      // A number too large for any field is malformed too (found by fuzz_scene).
      {R"({"objects": [{"name": "X", "z": 1e999}]})", "scene file bad.json: malformed JSON"},
      {R"({"objects": [{"tag": "Y"}]})", "every object needs a \"name\""},
  };
  for (const auto& c : cases) {
    // A new world per case, so nothing from a half-loaded scene reaches the next one.
    HeadlessWorld w;
    try {
      w.loadSceneText(c.scene, "bad.json");
      // Reached only when the load did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "loaded: " << c.scene;
    } catch (const SceneError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mustSay), std::string::npos)
          << "message: " << e.what() << "\nwanted: " << c.mustSay;
    }
  }
}

}  // namespace
}  // namespace pobo
