// A game in the real window, its finger going in as the mouse and its frames of uneven length,
// is verified by a separate pobo-cloud process: the same score, pickups, lives and stage.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/DesktopRunner.h"
#include "app/ReplayRun.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/replay/ReplayRecord.h"
#include "window_support.h"

namespace pobo {
namespace {

class ReplayWindow : public test::WindowTest {};

#ifdef POBO_CLOUD_EXE
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
  }
  return out;
}

TEST_F(ReplayWindow, AWindowedGameWithUnevenFramesIsVerifiedByAnotherProcess) {
  useMemoryPrefs();
  AppOptions o = windowOptions();
  o.autoplay = true;
  o.seed = 8;
  o.seconds = 12;  // then the pilot lets go, and the body soon falls out
  startWindow(o);
  ASSERT_TRUE(runner_->autoplaying());
  // 5 to 40 ms a frame, as a busy desktop delivers them.
  for (uint64_t i = 0; i < 60 * 300 && !GameCode::lastReplay; ++i)
    ASSERT_TRUE(runner_->frame((5000 + (i * 7919) % 35000) / 1e6));
  ASSERT_TRUE(GameCode::lastReplay) << "the game did not end";
  const ReplayRecord& rec = *GameCode::lastReplay;
  uint32_t shortest = UINT32_MAX, longest = 0;
  for (const auto& f : rec.frames) {
    shortest = std::min(shortest, f.dtMicros);
    longest = std::max(longest, f.dtMicros);
  }
  EXPECT_LT(shortest, 10000u);
  EXPECT_GT(longest, 30000u);
  EXPECT_EQ(rec.width, runner_->engine().width());
  const ReplayOutcome live = lastGameOutcome();
  ASSERT_GT(live.score, 0);

  const std::string file = ::testing::TempDir() + "replay_window.pbr";
  {
    std::ofstream out(file, std::ios::binary);
    out << encodeReplay(rec);
  }
  const std::string answer = run("\"" POBO_CLOUD_EXE "\" verify '" + file + "' 2>/dev/null");
  std::printf("%s", answer.c_str());
  EXPECT_EQ(answer, file + ": " + outcomeLine(live) + "\n");
  std::remove(file.c_str());
}
#endif

}  // namespace
}  // namespace pobo
