// The shared stage of connected games: objects taken from Multiplayer::objSpawns in order, the
// host's generated list and its text.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/Multiplayer.h"
#include "account/MultiplayerRecords.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "game/game_support.h"
#include "platform/scene/Scene.h"

namespace pobo {
namespace {

// One object found on the stage. The kind uses the same words as Spawn::ID, so the two compare
// directly; "other" matches no listed kind.
struct Made {
  std::string kind;
  float x;
};

// Starts a game as the host on a screen of the given size. The default width of 720 is also the
// width the listed X values refer to, so there an object's x equals its entry's X; the subclass
// below passes other sizes.
class SharedStageTest : public ::testing::Test {
 protected:
  explicit SharedStageTest(int w = 720, int h = 1280) : g_(5, w, h) {
    EXPECT_TRUE(g_.started);
    game_ = GameCode::game;
    Multiplayer::connection = Multiplayer::Connection::Host;
  }
  Scene& scene() { return g_.world->scene(); }

  // What one call of spawnMultiplayerPlatforms put on the stage.
  std::vector<Made> spawn(int item = 0) {
    GameObject* panel = scene().findWithTag("Panel");
    std::set<const GameObject*> before;
    // New objects are found by comparing the panel's children before and after the call. Addresses
    // are enough here because no frame runs in between; the test that steps frames compares
    // instance ids instead.
    for (auto& c : panel->children()) before.insert(c.get());
    game_->spawnMultiplayerPlatforms(item);
    std::vector<Made> out;
    for (auto& c : panel->children()) {
      if (before.count(c.get())) continue;
      std::string kind = "platform";
      // The specific components are looked for first, so an object that also carries
      // PlatformPhysics still gets its own kind. Anything with none of the three becomes "other"
      // and fails the comparison with the list.
      if (c->getComponent<SpikePhysics>())
        kind = "spikes";
      else if (c->getComponent<BreakablePlatformPhysics>())
        kind = "breakPlatform";
      else if (!c->getComponent<PlatformPhysics>())
        kind = "other";
      out.push_back({kind, c->transform().position().x});
    }
    return out;
  }

  testing::GameWorld g_;
  GameCode* game_ = nullptr;
};

TEST_F(SharedStageTest, AShortListRepeatsFromItsStart) {
  Multiplayer::objSpawns = {Spawn("platform", 100, false), Spawn("breakPlatform", 200, false),
                            Spawn("spikes", 300, true)};
  Multiplayer::spawnIndex = 0;
  // Five calls on three entries use 0, 1, 2 and then 0, 1 again.
  const std::vector<int> expected{0, 1, 2, 0, 1};
  for (size_t call = 0; call < expected.size(); ++call) {
    const Spawn& s = Multiplayer::objSpawns[expected[call]];
    auto made = spawn();
    ASSERT_EQ(made.size(), 1u) << "call " << call;  // no pickup with a listed object
    EXPECT_EQ(made[0].kind, s.ID) << "call " << call;
    EXPECT_FLOAT_EQ(made[0].x, s.X) << "call " << call;
  }
  // The index names the entry to use next: the fifth call took entry 1, so it stands at 2.
  EXPECT_EQ(Multiplayer::spawnIndex, 2);
}

TEST_F(SharedStageTest, ForcedOrUnknownEntriesArePlainPlatforms) {
  Multiplayer::objSpawns = {Spawn("spikes", 100, false), Spawn("ladder", 200, false)};
  Multiplayer::spawnIndex = 0;
  // The argument 1 overrides the kind only: the entry's X is still used and the index still moves
  // on, which is why the next call gets the entry at 200.
  auto forced = spawn(1);
  ASSERT_EQ(forced.size(), 1u);
  EXPECT_EQ(forced[0].kind, "platform");
  EXPECT_FLOAT_EQ(forced[0].x, 100);
  auto unknown = spawn();
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].kind, "platform");
  EXPECT_FLOAT_EQ(unknown[0].x, 200);
  // An index left past the end (a shorter list replaced a longer one) starts over.
  Multiplayer::spawnIndex = 7;
  auto wrapped = spawn();
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_EQ(wrapped[0].kind, "spikes");
  EXPECT_EQ(Multiplayer::spawnIndex, 1);
}

// With no entry to supply an X, the position must fall in the single-play range, about 84.7 to
// 610.2 on a 720-wide screen. The 0.01 allows for float rounding at the ends.
TEST_F(SharedStageTest, AnEmptyListPlaysPlainPlatforms) {
  Multiplayer::objSpawns.clear();
  Multiplayer::spawnIndex = 0;
  for (int i = 0; i < 3; ++i) {
    auto made = spawn();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, "platform");
    EXPECT_GE(made[0].x, 720 / 8.5f - 0.01f);
    EXPECT_LE(made[0].x, 720 / 1.18f + 0.01f);
  }
}

TEST_F(SharedStageTest, RisingPlatformsOfAConnectedGameFollowTheList) {
  g_.world->step(1);  // the game begins: its opening stage is laid out
  // The list is made and the index reset only after the opening stage exists, so the first object
  // to rise afterwards should be entry 0.
  GameCode::setMultiplayerSpawns();
  Multiplayer::spawnIndex = 0;
  GameCode::running = true;
  // Without a body nothing pushes the platforms sideways and the game does not end.
  scene().destroy(&game_->playerBody()->gameObject());
  std::vector<Made> seen;
  GameObject* panel = scene().findWithTag("Panel");
  std::set<int> known;  // by id: a destroyed object's memory may hold the next one
  for (auto& c : panel->children()) known.insert(c->instanceId());
  // Up to the first game over (nobody steers the body), which brings panels of its own.
  for (int frame = 0; frame < 600 && seen.size() < 8 && GameCode::running; ++frame) {
    g_.world->step(1);
    if (!GameCode::running) break;
    for (auto& c : panel->children()) {
      // insert reports false for an id already known, so each object is looked at once, in the
      // first frame it appears.
      if (!known.insert(c->instanceId()).second) continue;
      const std::string kind = testing::stageKind(*c);
      if (kind.empty()) continue;  // blades
      seen.push_back({kind, c->transform().position().x});
    }
  }
  // The loop can end before 8 objects, at a game over or after 600 frames, so 4 are enough.
  // Without this minimum, an empty list would pass the comparison below.
  ASSERT_GE(seen.size(), 4u) << "the stage did not move";
  // Each new object is the next listed one; a backup platform would show as an extra entry.
  for (size_t i = 0; i < seen.size(); ++i) {
    const Spawn& s = Multiplayer::objSpawns[i];
    EXPECT_EQ(seen[i].kind, s.ID) << "object " << i;
    // Here x is read after a whole stepped frame and not straight after the spawn, so it is
    // compared within 1 unit.
    EXPECT_NEAR(seen[i].x, s.X, 1.0f) << "object " << i;
  }
}

struct ScreenSize {
  int w, h;
};
// Runs the base fixture at each parameter's size; GoogleTest sets the parameter before it
// constructs the fixture, so GetParam can be used in the constructor.
class SharedStageOnScreens : public SharedStageTest,
                             public ::testing::WithParamInterface<ScreenSize> {
 protected:
  SharedStageOnScreens() : SharedStageTest(GetParam().w, GetParam().h) {}
};

TEST_P(SharedStageOnScreens, TheMiddleOfTheReferenceFrameIsTheMiddleOfTheScreen) {
  Multiplayer::objSpawns = {Spawn("platform", 360, false), Spawn("spikes", 0, false),
                            Spawn("breakPlatform", 720, false)};
  Multiplayer::spawnIndex = 0;
  const float W = static_cast<float>(GetParam().w);
  // X scales by the screen's width over 720: on a 1080-wide screen, 360 lands at 540, 0 stays at 0
  // and 720 lands at 1080.
  for (float expected : {W / 2, 0.0f, W}) {
    auto made = spawn();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FLOAT_EQ(made[0].x, expected);
  }
}

// The 1080 by 2340 screen is taller in proportion than the other two, so a scale taken from the
// height would show up there.
INSTANTIATE_TEST_SUITE_P(Screens, SharedStageOnScreens,
                         ::testing::Values(ScreenSize{720, 1280}, ScreenSize{1080, 2340},
                                           ScreenSize{540, 960}));

TEST_F(SharedStageTest, AGeneratedListHasNoTwoSpikesInARowAndKeepsToTheSinglePlayRange) {
  // The list is drawn at random, so several lists are checked.
  for (int round = 0; round < 5; ++round) {
    GameCode::setMultiplayerSpawns();
    const auto& list = Multiplayer::objSpawns;
    ASSERT_EQ(list.size(), 400u);
    int spikes = 0, breaks = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_FALSE(i > 0 && list[i].ID == "spikes" && list[i - 1].ID == "spikes") << "entry " << i;
      EXPECT_GE(list[i].X, 720 / 8.5f);
      EXPECT_LE(list[i].X, 720 / 1.18f);
      EXPECT_FALSE(list[i].HasLife);
      spikes += list[i].ID == "spikes";
      breaks += list[i].ID == "breakPlatform";
    }
    // Over a tenth of the 400 entries must be of each special kind; a list without spikes would
    // otherwise meet the rule against two in a row trivially.
    EXPECT_GT(spikes, 40);
    EXPECT_GT(breaks, 40);
  }
}

TEST_F(SharedStageTest, TheGeneratedTextListsEveryEntryInOrder) {
  GameCode::setMultiplayerSpawns();
  const std::string& text = Multiplayer::spawns;
  const auto& list = Multiplayer::objSpawns;
  ASSERT_EQ(list.size(), 400u);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  const std::string tail = "\"HasLife\":false}";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Keys count from 1 and the list from 0, so entry 399 is written as ID400 and X400.
  const std::string last = "\"ID400\":\"" + list[399].ID + "\",\"X400\":";
  EXPECT_NE(text.find(last), std::string::npos);

  // The text is one JSON object; its members, in order, are ID n, X n and HasLife.
  std::regex member("\"(ID|X)([0-9]+)\":(\"[A-Za-z]+\"|[-0-9.eE+]+),|\"HasLife\":false(,|\\})");
  // at counts the characters read so far and starts at 1 because the opening brace is cut off
  // below. In each match, group 1 is the key's name, 2 its number, 3 its value and 4 the separator
  // after HasLife.
  size_t n = 0, at = 1;
  std::smatch m;
  std::string rest = text.substr(1);
  int field = 0;
  // match_continuous ties each match to the start of the remaining text, so nothing between
  // members can be skipped; the loop ends at the first text that does not fit.
  while (std::regex_search(rest, m, member, std::regex_constants::match_continuous)) {
    if (field == 0) {
      ASSERT_EQ(m[1], "ID") << "entry " << n + 1;
      ASSERT_EQ(std::stoul(m[2]), n + 1);
      EXPECT_EQ(m[3], "\"" + list[n].ID + "\"");
    } else if (field == 1) {
      ASSERT_EQ(m[1], "X") << "entry " << n + 1;
      ASSERT_EQ(std::stoul(m[2]), n + 1);
      EXPECT_EQ(std::stof(m[3]), list[n].X) << "entry " << n + 1;  // reads back exactly
    } else {
      // A comma follows every entry but the 400th, which closes the object.
      EXPECT_EQ(m[4], n + 1 == 400 ? "}" : ",");
      ++n;
    }
    field = (field + 1) % 3;
    // The length is taken before rest is assigned, because m refers into rest and is no longer
    // valid afterwards.
    at += m.length(0);
    rest = m.suffix();
  }
  EXPECT_EQ(n, 400u);
  EXPECT_EQ(at, text.size()) << "unread text from " << text.substr(at, 40);
  // HasLife carries no number, so its key repeats in every entry. The syntax check accepts that,
  // but a parsed object would keep just one of them, which is why the members are read from the
  // text above.
  EXPECT_TRUE(nlohmann::json::accept(text));
}

// All arguments differ, so swapped fields would show. A new match starts with 3 lives on each side
// and the text "null" as its winner, not an empty string, until setWinner replaces it.
TEST(MatchRecords, ConstructorsSetTheirFields) {
  Match m("g1", "p1", "p2", 250);
  EXPECT_EQ(m.gameID, "g1");
  EXPECT_EQ(m.player1ID, "p1");
  EXPECT_EQ(m.player2ID, "p2");
  EXPECT_EQ(m.stake, 250);
  EXPECT_EQ(m.p1Life, 3);
  EXPECT_EQ(m.p2Life, 3);
  EXPECT_EQ(m.winnerID, "null");
  EXPECT_FALSE(m.date.empty());
  m.setWinner("p2");
  EXPECT_EQ(m.winnerID, "p2");
  Host h("host", 40);
  EXPECT_EQ(h.hostID, "host");
  EXPECT_EQ(h.stake, 40);
}

}  // namespace
}  // namespace pobo
