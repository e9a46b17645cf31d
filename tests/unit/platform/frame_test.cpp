/*
 * Drives a HeadlessWorld frame by frame with chosen durations and checks what ran, how often and
 * in which order: fixed steps, updates, delayed calls, coroutines, posted work and deferred
 * destruction. The scene is woken before the first step, and small behaviours count or record the
 * calls they receive. The last test checks log capture on its own, without a world.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/HeadlessWorld.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

struct Counter : Behaviour<Counter> {
  int fixed = 0, updates = 0;
  void fixedUpdate() override { ++fixed; }
  void update() override { ++updates; }
};

TEST(FrameLoop, FixedStepsFollowElapsedTimeAtMostFivePerFrame) {
  // A fixed step is 0.02 s long: 0.04 s gives 2, 0.01 s gives none, and 3.5 s would give 175 but
  // stops at 5.
  struct Case {
    double dt;
    int steps;
  } cases[] = {{0.02, 1}, {0.04, 2}, {0.01, 0}, {0.1, 5}, {3.5, 5}};
  for (auto c : cases) {
    // A new world for each case, so the 0.01 s left over from a frame too short for a step is not
    // added to the next case.
    HeadlessWorld w;
    auto& counter = w.scene().create("c").addComponent<Counter>();
    w.scene().wake();
    w.step(1, c.dt);
    EXPECT_EQ(counter.fixed, c.steps) << "dt " << c.dt;
    EXPECT_EQ(counter.updates, 1);
    EXPECT_EQ(w.engine().fixedStepsLastFrame(), c.steps);
  }
}

TEST(FrameLoop, LongFrameLeavesNoDebtAndTimeAdvances) {
  HeadlessWorld w;
  auto& counter = w.scene().create("c").addComponent<Counter>();
  w.scene().wake();
  w.step(1, 3.5);
  w.step(1, 0.02);
  EXPECT_EQ(counter.fixed, 6) << "the 3.5 s frame must not owe steps to the next one";
  EXPECT_NEAR(Time::timeAsDouble(), 3.52, 1e-9);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.02f);
}

TEST(FrameLoop, PhasesRunInOrderWithinOneFrame) {
  HeadlessWorld w;
  std::vector<std::string> order;
  struct Phases : Behaviour<Phases> {
    std::vector<std::string>* order;
    bool armed = false;
    void update() override {
      order->push_back("update");
      if (armed) return;
      armed = true;
      invoke([this] { order->push_back("delayed"); }, 0);
      startRoutine(run());
      // Destruction is deferred: the delayed call queued above still runs in this frame, and
      // onDestroy comes after the end-of-frame coroutine.
      scene().destroy(&gameObject());
    }
    Routine run() {
      co_await nextFrame();
      order->push_back("never: destroyed before the next frame");
    }
    void onDestroy() override { order->push_back("destroy"); }
  };
  struct EndOfFrameWatcher : Behaviour<EndOfFrameWatcher> {
    std::vector<std::string>* order;
    void start() override { startRoutine(run()); }
    Routine run() {
      co_await endOfFrame();
      order->push_back("endOfFrame");
    }
  };
  auto& p = w.scene().create("p").addComponent<Phases>();
  p.order = &order;
  auto& e = w.scene().create("e").addComponent<EndOfFrameWatcher>();
  e.order = &order;
  w.scene().wake();
  w.step(1, 0.02);
  // The second frame shows that the destroyed object gets no further update and that its coroutine
  // is not resumed.
  w.step(1, 0.02);
  EXPECT_EQ((std::vector<std::string>{"update", "delayed", "endOfFrame", "destroy"}), order);
}

TEST(DelayedCalls, RunInDueOrderAndOnlyOnceDue) {
  HeadlessWorld w;
  std::vector<int> ran;
  struct Host : Behaviour<Host> {};
  auto& h = w.scene().create("h").addComponent<Host>();
  w.scene().wake();
  // Queued first but due last, so the order of the calls alone would give 3, 1, 2.
  h.invoke([&] { ran.push_back(3); }, 0.30f);
  h.invoke([&] { ran.push_back(1); }, 0.10f);
  h.invoke([&] { ran.push_back(2); }, 0.10f);  // same time: order of the calls
  w.step(1, 0.09);
  EXPECT_TRUE(ran.empty());
  w.step(1, 0.5);  // all three due in one frame
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);
}

TEST(DelayedCalls, DroppedWithTheirOwner) {
  HeadlessWorld w;
  int ran = 0;
  struct Host : Behaviour<Host> {};
  GameObject& obj = w.scene().create("h");
  auto& h = obj.addComponent<Host>();
  w.scene().wake();
  h.invoke([&] { ++ran; }, 0.1f);
  w.scene().destroy(&obj);
  // The short frame completes the destruction well before 0.1 s; the long one then passes the due
  // time.
  w.step(1, 0.02);
  w.step(1, 1.0);
  EXPECT_EQ(ran, 0);
}

TEST(MainThreadQueue, PostedWorkRunsOnceAtTheStartOfTheNextFrame) {
  HeadlessWorld w;
  w.scene().wake();
  int runs = 0;
  w.engine().post([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  w.step();
  w.step();
  EXPECT_EQ(runs, 1);
}

TEST(Log, CapturesInfoAndErrorLines) {
  LogCapture cap;
  Log::info("Game Start");
  Log::error("Something broke");
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, Log::Level::Info);
  EXPECT_EQ(lines[1].level, Log::Level::Error);
  EXPECT_TRUE(cap.contains("Game Start"));
  EXPECT_TRUE(cap.anyContains("broke"));
  // contains does not accept a mere part of a line, while anyContains does.
  EXPECT_FALSE(cap.contains("Game"));
}

}  // namespace
}  // namespace pobo
