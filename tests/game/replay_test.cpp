// Recorded games played again on a fresh engine: the same totals and the same stage, for a
// first game, for a game after restarts (each game begins on the opening stage), at another
// screen size and with uneven frame times.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/Autoplay.h"
#include "app/ReplayRun.h"
#include "game/GameCode.h"
#include "game_support.h"
#include "platform/replay/ReplayRecord.h"
#include "platform/ui/Button.h"

namespace pobo {
namespace {

struct Played {
  ReplayOutcome live;
  ReplayRecord record;
};

// The pilot plays `games` games in one scene (each after the first through the restart
// control); frame lengths follow `dtMicros(frame)`. Returns the last game.
Played playGames(uint64_t seed, int games, int w = 720, int h = 1280,
                 uint32_t (*dtMicros)(uint64_t) = nullptr) {
  testing::GameWorld g(seed, w, h);
  EXPECT_TRUE(g.started);
  Played out;
  for (int n = 0; n < games; ++n) {
    if (n > 0) {
      EXPECT_TRUE(GameCode::game->restartButt->activeSelf());
      GameCode::game->restart->click();
    }
    Autoplay pilot(*g.world, seed);
    uint64_t frames = 0;
    while (!pilot.gameOver() && frames < 60 * 900) {
      pilot.steer();
      g.world->step(1, dtMicros ? dtMicros(frames) / 1e6 : 1.0 / 60.0);
      pilot.observe();
      ++frames;
    }
    EXPECT_TRUE(pilot.gameOver());
  }
  out.live = lastGameOutcome();
  if (GameCode::lastReplay) out.record = *GameCode::lastReplay;
  return out;
}

void expectSame(const ReplayOutcome& live, const ReplayOutcome& again) {
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.score, live.score);
  EXPECT_EQ(again.gems, live.gems);
  EXPECT_EQ(again.cash, live.cash);
  EXPECT_EQ(again.livesLost, live.livesLost);
  EXPECT_EQ(again.stageDigest, live.stageDigest);
  EXPECT_EQ(again.frames, live.frames);
}

// Uneven frames, as a busy desktop delivers them: 7 to 33 ms.
uint32_t unevenFrames(uint64_t f) {
  return 7000 + static_cast<uint32_t>((f * 7919) % 26000);
}

TEST(Replay, AGameAndItsReplayAgree) {
  struct Case {
    const char* name;
    uint64_t seed;
    int games;
    int w, h;
    uint32_t (*dt)(uint64_t);
  };
  const Case cases[] = {
      {"first game", 13, 1, 720, 1280, nullptr},
      {"third game, after two restarts", 41, 3, 720, 1280, nullptr},
      {"uneven frames on a small screen", 6, 1, 540, 960, unevenFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played p = playGames(c.seed, c.games, c.w, c.h, c.dt);
    ASSERT_TRUE(p.live.ok) << p.live.error;
    EXPECT_GT(p.live.score, 0);
    EXPECT_EQ(p.record.width, c.w);
    EXPECT_TRUE(p.record.autopilot);
    EXPECT_EQ(p.record.kind, c.games > 1 ? PlayKind::Restart : PlayKind::Single);
    // Through the compact form, as the server receives it.
    std::string error;
    const std::string bytes = encodeReplay(p.record);
    auto decoded = decodeReplay(bytes, error);
    ASSERT_TRUE(decoded) << error;
    std::printf("%s: %s, %zu bytes for %.0f s\n", c.name, outcomeLine(p.live).c_str(), bytes.size(),
                p.record.seconds());
    expectSame(p.live, replayGame(*decoded));
  }
}

// Seed, input (the pilot's, which reads only the engine) and frame times fixed: an engine
// change that alters play changes this digest, and must raise kEngineVersion.
TEST(Replay, GoldenRun) {
  Played p = playGames(13, 1);
  ASSERT_TRUE(p.live.ok);
  std::printf("golden: %s\n", outcomeLine(p.live).c_str());
  EXPECT_EQ(kEngineVersion, 1u);
  EXPECT_EQ(p.live.score, 197);
  EXPECT_EQ(p.live.livesLost, 3);
  EXPECT_EQ(p.live.frames, 11926u);
  EXPECT_EQ(p.live.stageDigest, "f6a7d645974819d3da615a3f0dba9d8623ff818dbce58847a1eedd8a999939b5");
  expectSame(p.live, replayGame(p.record));
}

// Each tampering, replayed: refused with its reason, or a game that is not the one claimed.
TEST(Replay, TamperedReplaysProveNothingOfTheClaim) {
  Played p = playGames(6, 1);
  ASSERT_TRUE(p.live.ok);
  ASSERT_GT(p.record.frames.size(), 200u);
  auto firstTouch = [](ReplayRecord& r) -> Touch* {
    for (auto& f : r.frames)
      for (auto& t : f.touches)
        if (t.phase == TouchPhase::Began) return &t;
    return nullptr;
  };
  struct Case {
    const char* name;
    void (*tamper)(ReplayRecord&);
    const char* error;  // refused with this reason; null: replays, but to other totals
  };
  static Touch* (*touch)(ReplayRecord&) = +firstTouch;
  const Case cases[] = {
      {"a touch moved",
       [](ReplayRecord& r) {
         for (size_t i = 0; i < r.frames.size(); ++i)
           for (auto& t : r.frames[i].touches) t.position.x = 720 - t.position.x;
         (void)touch;
       },
       nullptr},
      {"a frame dropped", [](ReplayRecord& r) { r.frames.erase(r.frames.begin() + 100); }, nullptr},
      {"another version", [](ReplayRecord& r) { r.engineVersion = kEngineVersion + 1; },
       "the replay is of engine version 2, this server plays version 1"},
      {"frames cut off", [](ReplayRecord& r) { r.frames.resize(r.frames.size() / 2); },
       "the replay ends before its game does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayRecord r = p.record;
    c.tamper(r);
    const ReplayOutcome again = replayGame(r);
    if (c.error) {
      EXPECT_FALSE(again.ok);
      EXPECT_EQ(again.error, c.error);
      continue;
    }
    // Either refused outright or a different game: never these totals on this stage.
    const bool same = again.ok && again.score == p.live.score &&
                      again.stageDigest == p.live.stageDigest && again.frames == p.live.frames;
    EXPECT_FALSE(same) << outcomeLine(again);
  }
}

// Malformed or oversized records are refused before anything plays.
TEST(Replay, TheCompactFormRefusesWhatItCannotHold) {
  ReplayRecord r;
  r.seed = 99;
  for (int i = 0; i < 600; ++i) {
    ReplayFrame f;
    f.dtMicros = 16667;
    if (i % 30 == 0) f.touches.push_back({0, {100.5f, 200.25f}, TouchPhase::Began});
    if (i == 7) f.events.push_back({ReplayEvent::Type::Focus, 0});
    r.frames.push_back(f);
  }
  std::string error;
  const std::string bytes = encodeReplay(r);
  auto back = decodeReplay(bytes, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->frames.size(), 600u);
  EXPECT_EQ(back->frames[30].touches[0].position.y, 200.25f);
  EXPECT_EQ(back->frames[7].events[0], (ReplayEvent{ReplayEvent::Type::Focus, 0}));
  ReplayRecord fast = r;  // far more frames than ten seconds allow
  for (auto& f : fast.frames) f.dtMicros = 10;
  struct Bad {
    std::string bytes;
    const char* error;
  };
  const Bad bad[] = {
      {"junk", "not a replay"},
      {bytes.substr(0, bytes.size() / 2), "the replay is damaged or too large"},
      {encodeReplay(fast), "the replay has more frames than its time allows"},
  };
  for (const Bad& b : bad) {
    error.clear();
    EXPECT_FALSE(decodeReplay(b.bytes, error));
    EXPECT_EQ(error, b.error);
  }
}

}  // namespace
}  // namespace pobo
