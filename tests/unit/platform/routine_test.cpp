/*
 * Starts coroutines on a component and checks in which frame each step resumes. The routines note
 * the frame number in their Stepper, and the fixture moves the world on by hand, so frames and
 * times are exact. Waiting, a result from another thread, a destroyed owner and a thrown error are
 * covered.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "headless/HeadlessWorld.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

// Notes the frame number at each step of a routine.
struct Stepper : Behaviour<Stepper> {
  std::vector<uint64_t> frames;
  void note() { frames.push_back(Time::frameCount()); }
};

Routine nextFrames(Stepper& s) {
  s.note();
  co_await nextFrame();
  s.note();
  co_await nextFrame();
  s.note();
}

Routine seconds(Stepper& s) {
  s.note();
  co_await waitSeconds(0.5f);
  s.note();
}

// The flag is held by reference across the wait, so it must outlive the routine.
Routine untilFlag(Stepper& s, bool& flag) {
  co_await waitUntil([&] { return flag; });
  s.note();
}

class RoutineTest : public ::testing::Test {
 protected:
  HeadlessWorld w;
  Stepper* s = nullptr;
  void SetUp() override {
    // The scene owns the component; this pointer is valid while its object exists.
    s = &w.scene().create("s").addComponent<Stepper>();
    w.scene().wake();
    // 0.125 is exact in binary, so adding it up gives the times below without rounding.
    w.step(1, 0.125);  // frame 1 done
  }
};

TEST_F(RoutineTest, FirstStepRunsAtOnceThenOnePerFrame) {
  s->startRoutine(nextFrames(*s));
  // The 1 is noted inside startRoutine, before any further step.
  EXPECT_EQ((std::vector<uint64_t>{1}), s->frames);
  w.step(3, 0.125);
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), s->frames);
  EXPECT_EQ(w.scene().routineCount(), 0u);
}

TEST_F(RoutineTest, WaitSecondsResumesInTheFirstFrameAtOrAfterTheTime) {
  s->startRoutine(seconds(*s));  // at t = 0.125: due at 0.625
  w.step(3, 0.125);              // t = 0.5
  EXPECT_EQ(s->frames.size(), 1u);
  // Time is now exactly 0.625 in frame 5, and reaching the due time is enough.
  w.step(1, 0.125);
  EXPECT_EQ((std::vector<uint64_t>{1, 5}), s->frames);
}

TEST_F(RoutineTest, WaitUntilAndPendingResumeWhenReady) {
  bool flag = false;
  s->startRoutine(untilFlag(*s, flag));
  w.step(2);
  EXPECT_TRUE(s->frames.empty());
  flag = true;
  w.step();
  EXPECT_EQ(s->frames.size(), 1u);

  Pending<int> pending;
  int got = 0;
  auto awaitIt = [](Pending<int> p, int& out) -> Routine { out = co_await p; };
  s->startRoutine(awaitIt(pending, got));
  // The worker resolves its own copy, so copies of a Pending share one result.
  std::thread worker([pending] { pending.resolve(42); });
  worker.join();
  EXPECT_EQ(got, 0) << "resumes on the main thread's next routine phase, not on the worker";
  w.step();
  EXPECT_EQ(got, 42);
}

TEST_F(RoutineTest, DroppedWithItsOwner) {
  struct Probe {
    // Set when the coroutine's locals are destroyed, which shows that its frame was freed and not
    // just left suspended.
    bool* destroyed;
    ~Probe() { *destroyed = true; }
  };
  bool frameFreed = false;
  bool resumed = false;
  // The pointers are parameters because those are copied into the coroutine frame, while captures
  // would stay in the lambda object.
  auto routine = [](bool* freed, bool* res) -> Routine {
    Probe p{freed};
    co_await nextFrame();  // still runs: the owner lives to the end of that frame
    co_await nextFrame();
    *res = true;
  };
  GameObject& owner = w.scene().create("owner");
  auto& st = owner.addComponent<Stepper>();
  st.startRoutine(routine(&frameFreed, &resumed));
  w.scene().destroy(&owner);
  w.step();
  EXPECT_TRUE(frameFreed);
  EXPECT_FALSE(resumed);
}

TEST_F(RoutineTest, AnErrorInARoutineIsLoggedAndStopsOnlyThatRoutine) {
  LogCapture cap;
  auto failing = []() -> Routine {
    co_await nextFrame();
    throw std::runtime_error("boom");
  };
  s->startRoutine(failing());
  s->startRoutine(nextFrames(*s));
  w.step(3);
  EXPECT_TRUE(cap.anyContains("boom"));
  // The error comes in the first step, when the other routine still has two notes to make.
  EXPECT_EQ(s->frames.size(), 3u);
}

}  // namespace
}  // namespace pobo
