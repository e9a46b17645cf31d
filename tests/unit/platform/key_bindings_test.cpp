/*
 * Exercises rebinding of keys to actions: assigning a key, refusing one that is taken, saving the
 * choice and capturing the next key offered. KeyBindings and Prefs hold static state, so the
 * fixture resets both around each test. Forgetting drops the loaded bindings, so the next lookup
 * reads the store again.
 */
#include <gtest/gtest.h>

#include "platform/input/KeyBindings.h"
#include "platform/prefs/Prefs.h"

namespace pobo {
namespace {

class RebindBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefs::setStore(nullptr);  // a fresh memory store
    // Without this, bindings loaded by an earlier test would outlive the store they came from.
    KeyBindings::forget();
  }
  void TearDown() override {
    KeyBindings::forget();
    Prefs::setStore(nullptr);
  }
};

TEST_F(RebindBindings, AssignsRefusesTakenKeysAndEscapeAndKeepsTheChoice) {
  EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeft), "Left");
  EXPECT_EQ(KeyBindings::key(KeyAction::Back), "Escape");
  // The rows run in order on one shared state. A set refusedBy names the action that holds the
  // key; nullopt means the key is accepted.
  struct Case {
    KeyAction action;
    const char* key;
    std::optional<KeyAction> refusedBy;
  } cases[] = {
      {KeyAction::SteerLeft, "J", std::nullopt},
      {KeyAction::SteerLeft, "J", std::nullopt},  // its own key again
      {KeyAction::SteerLeftAlt, "D", KeyAction::SteerRightAlt},
      {KeyAction::Pause, "Escape", KeyAction::Back},  // Escape is always back
      {KeyAction::Pause, "Space", std::nullopt},
      {KeyAction::Back, "Q", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string before = KeyBindings::key(c.action);
    EXPECT_EQ(KeyBindings::assign(c.action, c.key), c.refusedBy);
    // A refusal must change nothing: SteerLeftAlt asks for D and stays on A.
    EXPECT_EQ(KeyBindings::key(c.action), c.refusedBy ? before : c.key);
  }
  // Read again from the store, as after a relaunch.
  KeyBindings::forget();
  EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeft), "J");
  EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeftAlt), "A");
  EXPECT_EQ(KeyBindings::key(KeyAction::Pause), "Space");
  EXPECT_EQ(KeyBindings::actionFor("Q"), KeyAction::Back);
  // SteerLeft moved to J, so its old key now belongs to no action.
  EXPECT_EQ(KeyBindings::actionFor("Left"), std::nullopt);
  KeyBindings::reset();
  // Forgetting after the reset shows that the defaults also hold on a fresh load, not just in
  // memory.
  KeyBindings::forget();
  EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeft), "Left");
  EXPECT_EQ(KeyBindings::key(KeyAction::Back), "Escape");
}

TEST_F(RebindBindings, ADamagedStoreFallsBackToTheDefaults) {
  // The first text does not parse; the other two parse but give an action a key that another holds
  // by default.
  for (const char* stored : {"not json", R"({"steerLeft": "D"})", R"({"pause": "Escape"})"}) {
    SCOPED_TRACE(stored);
    Prefs::setString(KeyBindings::kPrefsKey, stored);
    KeyBindings::forget();
    EXPECT_EQ(KeyBindings::key(KeyAction::SteerLeft), "Left");
    EXPECT_EQ(KeyBindings::key(KeyAction::SteerRightAlt), "D");
    EXPECT_EQ(KeyBindings::key(KeyAction::Pause), "P");
  }
}

TEST_F(RebindBindings, ACaptureTakesTheNextKeyOrIsCancelledByEscape) {
  KeyBindings::beginCapture(KeyAction::Pause);
  EXPECT_EQ(KeyBindings::capturing(), KeyAction::Pause);
  // During a capture Escape cancels instead of being tried as a binding, so Pause keeps P.
  KeyBindings::offer("Escape");
  auto c = KeyBindings::takeCapture();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->cancelled);
  EXPECT_EQ(KeyBindings::key(KeyAction::Pause), "P");
  EXPECT_FALSE(KeyBindings::capturing());

  KeyBindings::beginCapture(KeyAction::Pause);
  KeyBindings::offer("Right");
  c = KeyBindings::takeCapture();
  ASSERT_TRUE(c);
  // A taken key ends the capture with the name of its holder, and the old binding stays.
  EXPECT_EQ(c->takenBy, KeyAction::SteerRight);
  EXPECT_EQ(KeyBindings::key(KeyAction::Pause), "P");

  KeyBindings::beginCapture(KeyAction::Pause);
  KeyBindings::offer("K");
  c = KeyBindings::takeCapture();
  ASSERT_TRUE(c && !c->takenBy && !c->cancelled);
  EXPECT_EQ(KeyBindings::key(KeyAction::Pause), "K");
  EXPECT_FALSE(KeyBindings::takeCapture()) << "taken once";
  KeyBindings::offer("L");  // no capture asked: nothing happens
  EXPECT_EQ(KeyBindings::key(KeyAction::Pause), "K");
}

}  // namespace
}  // namespace pobo
