// Multiplayer's helpers and its per-frame hand-off from worker threads to the screen.
#include <gtest/gtest.h>

#include <thread>

#include "account/Multiplayer.h"
#include "platform/log/Log.h"
#include "unit/screens/screens_support.h"

namespace pobo {
namespace {

// The helpers are checked on plain values first: milliseconds to a UTC date, and match flags to a
// label. The remaining cases cover the hand-off, where a worker thread writes a static field and
// the next frame on the main thread acts on it and clears it. Each worker is joined before the
// world steps, so the write is complete when the frame reads it.
TEST(MultiplayerFromUnixTime, GivesTheUtcDate) {
  // 86399999 is one millisecond short of a full day and stays on the 1st, while -1 must round down
  // to the day before 1970, not towards zero.
  const struct {
    int64_t ms;
    const char* date;
  } cases[] = {
      {0, "01-01-1970"},
      {86400000, "02-01-1970"},
      {86399999, "01-01-1970"},
      {-1, "31-12-1969"},
      {951782400000, "29-02-2000"},
      {1700000000000, "14-11-2023"},
      {253402300799000, "31-12-9999"},
  };
  for (auto& c : cases) EXPECT_EQ(Multiplayer::FromUnixTime(c.ms), c.date) << c.ms;
}

TEST(MultiplayerGetStatus, WinnerBeatsEndedBeatsPending) {
  // A type local to this test is accepted, so GetStatus relies only on the two member names and
  // not on a particular match class.
  struct Match {
    bool winner, matchEnded;
  };
  const struct {
    Match match;
    const char* label;
  } cases[] = {{{true, true}, "Winner"},
               {{true, false}, "Winner"},
               {{false, true}, "Losser"},
               {{false, false}, "Result pending"}};
  for (auto& c : cases) EXPECT_EQ(Multiplayer::GetStatus(c.match), c.label);
}

class MultiplayerFrame : public ::testing::Test {
 protected:
  MultiplayerFrame() {
    w_.prefs->setString("language", "english");
    // Both thresholds have to be stored before the first step, because they are read when the
    // component starts.
    w_.prefs->setInt("minHighScore", 42);
    w_.prefs->setInt("minGems", 7);
    w_.step();
  }
  testing::ScreensWorld w_;
};

TEST_F(MultiplayerFrame, StartPublishesItselfAndReadsTheThresholds) {
  ASSERT_NE(GameCode::mp, nullptr);
  EXPECT_EQ(GameCode::mp, w_.scene().findComponent<Multiplayer>());
  EXPECT_EQ(Multiplayer::minHighScore, 42);
  EXPECT_EQ(Multiplayer::minGems, 7);
  EXPECT_EQ(Multiplayer::ui, w_.scene().findComponent<UI>());
}

TEST_F(MultiplayerFrame, AToastFromAWorkerShowsOnceOnTheMainThread) {
  LogCapture log;
  std::thread worker([] { Multiplayer::messageToast = "User not found"; });
  worker.join();
  EXPECT_TRUE(w_.toasts().empty()) << "nothing before the next frame";
  w_.step();
  EXPECT_EQ(w_.toasts(), std::vector<std::string>{"User not found"});
  EXPECT_EQ(log.count("User not found"), 1);
  // Showing the toast empties the field, which is why the three further steps do not repeat it.
  EXPECT_EQ(Multiplayer::messageToast.get(), "");
  w_.step(3);
  EXPECT_EQ(w_.toasts().size(), 1u);
}

// The field holds one message and is not a queue, so a second write before the frame replaces the
// first.
TEST_F(MultiplayerFrame, OfTwoToastsInOneFrameTheLaterShows) {
  std::thread worker([] {
    Multiplayer::messageToast = "first";
    Multiplayer::messageToast = "second";
  });
  worker.join();
  w_.step(2);
  EXPECT_EQ(w_.toasts(), std::vector<std::string>{"second"});
}

TEST_F(MultiplayerFrame, CloseEndsTheLoadingOverlayAndKeepsClose2) {
  UI& ui = w_.ui();
  for (bool close2 : {false, true}) {
    // Reset each round, since the round before leaves it true and the check below would then pass
    // by itself.
    UI::doneLoading = false;
    ui.loaderPanel->setActive(true);
    std::thread worker([close2] {
      Multiplayer::close2 = close2;
      // close is the request the frame consumes; close2 only travels with it, so it is written
      // first and is still readable afterwards.
      Multiplayer::close = true;
    });
    worker.join();
    w_.step();
    EXPECT_FALSE(Multiplayer::close);
    EXPECT_EQ(Multiplayer::close2.load(), close2) << "close2 keeps its value";
    EXPECT_TRUE(UI::doneLoading);
    w_.step();
    EXPECT_FALSE(ui.loaderPanel->activeSelf()) << "the frame after, the overlay goes";
  }
}

}  // namespace
}  // namespace pobo
