/*
 * Checks the scene's object life cycle, lookups and transforms on small scenes built in code. The
 * order of calls matters throughout: objects are created and set up, wake brings the scene to
 * life, and each step runs one frame. Journal records the hooks as "id:hook" lines, so whole call
 * orders can be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/HeadlessWorld.h"
#include "platform/scene/Scene.h"

namespace pobo {
namespace {

// Records the hooks it sees, in order, into a shared journal.
struct Journal : Behaviour<Journal> {
  // Not owned, and null until a test sets it, in which case nothing is recorded. A copied template
  // keeps the pointer, so the copy writes to the same journal.
  std::vector<std::string>* out = nullptr;
  std::string id;
  void log(const std::string& what) {
    if (out) out->push_back(id + ":" + what);
  }
  void awake() override { log("awake"); }
  void start() override { log("start"); }
  void update() override { log("update"); }
  void onEnable() override { log("enable"); }
  void onDisable() override { log("disable"); }
  void onDestroy() override { log("destroy"); }
};

TEST(Scene, DestroyedObjectStaysUntilTheEndOfTheFrame) {
  HeadlessWorld w;
  GameObject& obj = w.scene().create("victim");
  w.scene().wake();
  // The handle turns false when the object is gone, so it can be tested after the step, when obj
  // no longer refers to a live object.
  ObjRef ref = obj.ref();

  struct Destroyer : Behaviour<Destroyer> {
    ObjRef target;
    bool seenAfterDestroy = false;
    void update() override {
      // The update may run again in later frames, when the target no longer exists.
      if (!target) return;
      scene().destroy(target.get());
      seenAfterDestroy = static_cast<bool>(target);  // still there this frame
    }
  };
  auto& d = w.scene().create("destroyer").addComponent<Destroyer>();
  d.target = ref;
  w.step();
  EXPECT_TRUE(d.seenAfterDestroy);
  EXPECT_FALSE(ref);
  EXPECT_EQ(w.scene().find("victim"), nullptr);
}

TEST(Scene, CopiedTemplateAwakesAtOnceAndStartsBeforeItsFirstUpdate) {
  HeadlessWorld w;
  std::vector<std::string> journal;
  GameObject& tmpl = w.scene().createTemplate("tmpl");
  auto& j = tmpl.addComponent<Journal>();
  j.out = &journal;
  j.id = "copy";
  w.scene().wake();
  w.step();
  EXPECT_TRUE(journal.empty()) << "a template is never run";

  // Awake and enable run inside this call. Start waits for the next step, where it comes right
  // before the first update.
  GameObject* copy = w.scene().instantiate(tmpl, {10, 20, 0}, nullptr);
  EXPECT_EQ((std::vector<std::string>{"copy:awake", "copy:enable"}), journal);
  EXPECT_EQ(copy->transform().position(), (Vec3{10, 20, 0}));
  w.step();
  EXPECT_EQ((std::vector<std::string>{"copy:awake", "copy:enable", "copy:start", "copy:update"}),
            journal);
}

TEST(Scene, InstantiateIsADeepCopyPlacedInWorldSpaceUnderItsParent) {
  HeadlessWorld w;
  GameObject& parent = w.scene().create("Panel");
  parent.tag = "Panel";
  // The parent is moved and scaled so that world and local positions differ: the copy's world
  // (300, 40) is (100, -30) in the parent's space.
  parent.transform().setPosition({100, 100, 0});
  parent.transform().setLocalScale({2, 2, 1});
  GameObject& tmpl = w.scene().createTemplate("platform");
  tmpl.tag = "Platform";
  GameObject& child = w.scene().createTemplate("icon", &tmpl);
  child.transform().setLocalPosition({5, 0, 0});
  w.scene().wake();

  GameObject* copy = w.scene().instantiate(tmpl, {300, 40, 0}, &parent);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &tmpl);
  EXPECT_EQ(copy->tag, "Platform");
  EXPECT_EQ(copy->parent(), &parent);
  EXPECT_FLOAT_EQ(copy->transform().position().x, 300);
  EXPECT_FLOAT_EQ(copy->transform().position().y, 40);
  ASSERT_EQ(copy->children().size(), 1u);
  // Child offset scales with the parent's scale of 2.
  EXPECT_FLOAT_EQ(copy->children()[0]->transform().position().x, 310);
  // The template has the same tag but must not be found; only the copy is part of the running
  // scene.
  EXPECT_EQ(w.scene().findWithTag("Platform"), copy);
}

TEST(Scene, ActivationDrivesEnableDisableAndDeferredStart) {
  HeadlessWorld w;
  std::vector<std::string> journal;
  GameObject& root = w.scene().create("root");
  GameObject& kid = w.scene().create("kid", &root);
  auto& j = kid.addComponent<Journal>();
  j.out = &journal;
  j.id = "kid";
  // Deactivated before wake, so the child's awake has to be held back until its parent becomes
  // active.
  root.setActive(false);
  w.scene().wake();
  w.step();
  EXPECT_TRUE(journal.empty()) << "an object under an inactive parent neither awakes nor starts";
  EXPECT_FALSE(kid.activeInHierarchy());

  root.setActive(true);
  w.step();
  // No step follows, so the disable hook must run inside this call.
  root.setActive(false);
  EXPECT_EQ((std::vector<std::string>{"kid:awake", "kid:enable", "kid:start", "kid:update",
                                      "kid:disable"}),
            journal);
}

TEST(Scene, FindsByTagPathAndComponentType) {
  HeadlessWorld w;
  GameObject& a = w.scene().create("A");
  GameObject& b = w.scene().create("B", &a);
  b.tag = "Finish";
  b.addComponent<Journal>();
  w.scene().wake();
  EXPECT_EQ(w.scene().find("A/B"), &b);
  // A bare name also finds a nested object, without the path to it.
  EXPECT_EQ(w.scene().find("B"), &b);
  // A path whose first part matches still gives null when the rest does not.
  EXPECT_EQ(w.scene().find("A/C"), nullptr);
  EXPECT_EQ(w.scene().findWithTag("Finish"), &b);
  EXPECT_EQ(w.scene().findComponent<Journal>(), b.getComponent<Journal>());
}

TEST(Transform, WorldPositionFollowsParentPositionScaleAndRotation) {
  HeadlessWorld w;
  GameObject& wheel = w.scene().create("wheel");
  wheel.transform().setPosition({100, 100, 0});
  GameObject& seg = w.scene().create("segment", &wheel);
  seg.transform().setLocalPosition({10, 0, 0});
  // A quarter turn takes the local offset (10, 0) to (0, 10), so the segment lands at (100, 110).
  wheel.transform().setLocalRotationZ(90);
  Vec3 p = seg.transform().position();
  // Compared with a tolerance because the rotation goes through floating-point trigonometry.
  EXPECT_NEAR(p.x, 100, 1e-4);
  EXPECT_NEAR(p.y, 110, 1e-4);
  seg.transform().setPosition({90, 100, 0});  // world move under a rotated parent
  // The world offset from the wheel is (-10, 0); turned back by 90 degrees it becomes (0, 10).
  EXPECT_NEAR(seg.transform().localPosition().x, 0, 1e-4);
  EXPECT_NEAR(seg.transform().localPosition().y, 10, 1e-4);
}

}  // namespace
}  // namespace pobo
