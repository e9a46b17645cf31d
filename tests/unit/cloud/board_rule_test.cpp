// The leaderboard write rule: on its own over (stored, new, writer), and through the local
// cloud's request handler, where a refused write answers 401 "Permission denied".
#include <gtest/gtest.h>

#include <map>

#include "cloud/BoardRule.h"
#include "unit/cloud/cloud_support.h"

namespace {

using pobo::cloud::boardWriteAllowed;
using pobo::cloud::isBoardNode;
using pobo::cloud::Json;
using pobo::cloud::test::CloudFixture;

// Builds the four keys an entry must have. score is a Json value so that the tests can pass text,
// integers or fractions.
Json entry(const std::string& id, Json score) {
  return {{"userName", "name " + id}, {"id", id}, {"photo", ""}, {"score", std::move(score)}};
}

// A board of n entries "p0".."p<n-1>" with scores 1000 + i, except those given.
Json board(size_t n, std::map<size_t, int> scores = {}) {
  // Unlisted entries score at least 1000, so any lower score given in the map is the board's
  // lowest. Scores are stored as text.
  Json b = Json::array();
  for (size_t i = 0; i < n; ++i) {
    int s = scores.count(i) ? scores[i] : 1000 + static_cast<int>(i);
    b.push_back(entry("p" + std::to_string(i), std::to_string(s)));
  }
  return b;
}

// Works on a copy, so one base board can serve many cases. The entries after i move up one place
// and keep their order.
Json without(Json b, size_t i) {
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
  return b;
}

// Appends at the end, also on a copy. Combined with without, it gives the shape of a full-board
// write: one entry evicted, the writer's added last.
Json with(Json b, Json e) {
  b.push_back(std::move(e));
  return b;
}

TEST(BoardRule, WhatAPlayerMayAndMayNotDo) {
  // 100 entries is the most a board may hold, so a newcomer has to evict one. Places 7 and 30 tie
  // at 40: evicting either is allowed with 41, while 40 only equals the evicted score and is
  // refused.
  Json full = board(100, {{7, 40}, {30, 40}});  // two tied lowest
  // Five other entries and the writer's own at index 5. With room on the board, nobody else's
  // entry may go, change or move.
  Json small = with(board(5), entry("me", "300"));
  struct Case {
    const char* what;
    Json stored, next;
    bool allowed;
  };
  // Each case compares a stored board with the one about to replace it, and the writer is "me"
  // throughout. Refused cases mostly differ from an allowed one in a single respect, so a failure
  // points at one part of the rule.
  const Case cases[] = {
      {"first entry on an absent board", nullptr, Json::array({entry("me", "120")}), true},
      {"own entry added to a board with room", board(5), with(board(5), entry("me", "7")), true},
      {"own entry replaced, appended at the end", small, with(board(5), entry("me", "301")), true},
      {"own entry kept (unchanged commit)", small, small, true},
      {"score as a JSON integer", board(2), with(board(2), entry("me", 55)), true},
      {"full board: first lowest evicted for a better newcomer", full,
       with(without(full, 7), entry("me", "41")), true},
      {"full board: a tied lowest later in node order evicted", full,
       with(without(full, 30), entry("me", "41")), true},
      {"full board: newcomer does not beat the evicted entry", full,
       with(without(full, 7), entry("me", "40")), false},
      {"full board: an entry above the lowest evicted", full,
       with(without(full, 8), entry("me", "5000")), false},
      {"full board: eviction with no entry of the writer's", full, without(full, 7), false},
      {"board node deleted", small, nullptr, false},
      {"board emptied", small, Json::array(), false},
      {"someone else's entry removed from a board with room", small, without(small, 0), false},
      {"someone else's score changed", small,
       [&] {
         // Index 1 is p1, not the writer. The copy differs from the stored board in that one
         // score.
         Json b = small;
         b[1]["score"] = "999999";
         return b;
       }(),
       false},
      {"someone else's name changed", board(3),
       [&] {
         Json b = board(3);
         b[0]["userName"] = "rude";
         return b;
       }(),
       false},
      {"entry added for someone else", board(3), with(board(3), entry("other", "5")), false},
      {"a second entry for the writer", small, with(small, entry("me", "301")), false},
      {"a 101st entry", board(100), with(board(100), entry("me", "999999")), false},
      {"others reordered", board(3), Json::array({board(3)[1], board(3)[0], board(3)[2]}), false},
      {"entry without photo", board(1),
       with(board(1), Json{{"userName", "me"}, {"id", "me"}, {"score", "5"}}), false},
      {"entry with a fifth key", board(1),
       with(board(1),
            Json{{"userName", "me"}, {"id", "me"}, {"photo", ""}, {"score", "5"}, {"cash", 1}}),
       false},
      {"fractional score", board(1), with(board(1), entry("me", 5.5)), false},
      {"score text with a fraction", board(1), with(board(1), entry("me", "5.5")), false},
      {"score text that is not a number", board(1), with(board(1), entry("me", "lots")), false},
      {"a board that is not a list", board(1), Json{{"me", entry("me", "5")}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(boardWriteAllowed(c.stored, c.next, "me"), c.allowed) << c.what;
}

TEST(BoardRule, StoredFormAndArrayFormAgree) {
  // The store keeps a list as an object keyed "0", "1", ...; the rule reads both.
  Json stored = {{"0", entry("a", "10")}, {"1", entry("b", "20")}, {"10", entry("c", "5")}};
  // c moves from key "10" to "2", closing the gap, and the write is still allowed. What has to
  // match is the order of the others' entries, not their keys.
  Json ok = {{"0", entry("a", "10")},
             {"1", entry("b", "20")},
             {"2", entry("c", "5")},
             {"3", entry("me", "1")}};
  EXPECT_TRUE(boardWriteAllowed(stored, ok, "me"));
  // The same three entries with a and b exchanged, so only their order can be at fault.
  Json swapped = {{"0", entry("b", "20")}, {"1", entry("a", "10")}, {"2", entry("c", "5")}};
  EXPECT_FALSE(boardWriteAllowed(stored, swapped, "me"));
}

// Each path is already split at the slashes. Day boards run from 1 to 31 without a leading zero,
// and a node inside a board, the parent of the boards and the empty path are not boards
// themselves.
TEST(BoardRule, BoardNodes) {
  using P = std::vector<std::string>;
  EXPECT_TRUE(isBoardNode(P{"leaderboard"}));
  EXPECT_TRUE(isBoardNode(P{"leaderboard_cashhh"}));
  EXPECT_TRUE(isBoardNode(P{"leaderboards", "gem_leaderboard_day_1"}));
  EXPECT_TRUE(isBoardNode(P{"leaderboards", "gem_leaderboard_day_31"}));
  for (const P& p :
       {P{"leaderboards"}, P{"leaderboards", "gem_leaderboard_day_0"},
        P{"leaderboards", "gem_leaderboard_day_32"}, P{"leaderboards", "gem_leaderboard_day_05"},
        P{"leaderboards", "other"}, P{"leaderboard", "0"}, P{"leaderboard", "0", "score"}, P{}})
    EXPECT_FALSE(isBoardNode(p)) << p.size();
}

TEST(BoardRule, ThroughTheLocalCloud) {
  CloudFixture f;
  auto alice = f.signIn("alice");
  auto bob = f.signIn("bob");
  const std::string op = CloudFixture::kOperator;
  // The token travels in the auth query parameter, so who writes is decided by the URL: op for the
  // operator, bob.idToken for a player.
  auto at = [](const std::string& node, const std::string& token) {
    return "/db/" + node + ".json?auth=" + token;
  };
  // carol never signs in; she exists only as an entry that bob must not touch.
  Json start = Json::array({entry(alice.uid, "300"), entry("carol", "200")});
  // The operator lays down the starting board, since a player could not write entries for two
  // others. If this fails, the cases below have nothing to act on.
  ASSERT_EQ(f.send("PUT", at("leaderboards/gem_leaderboard_day_5", op), start.dump()).status, 200);

  struct Case {
    const char* what;
    std::string method, node, body;
    int status;
  };
  const std::string day5 = "leaderboards/gem_leaderboard_day_5";
  // The cases run in order on one board. The refusals come first and must leave it as it was, for
  // the unchanged commit and bob's own entry are both accepted against the starting board.
  // Deletes, writes to a parent and writes below an entry are all judged by what they do to the
  // board.
  const Case cases[] = {
      {"delete the board", "DELETE", day5, "", 401},
      {"write null over it", "PUT", day5, "null", 401},
      {"wipe the whole board area", "PUT", "leaderboards", "{}", 401},
      {"patch the area with a fresh board", "PATCH", "leaderboards",
       Json{{"gem_leaderboard_day_5", Json::array({entry(bob.uid, "1")})}}.dump(), 401},
      {"remove someone else's entry", "PUT", day5,
       Json::array({entry("carol", "200"), entry(bob.uid, "1")}).dump(), 401},
      {"change a score in place", "PUT", day5 + "/1/score", "\"999\"", 401},
      {"patch an entry", "PATCH", day5 + "/0", R"({"score":"1"})", 401},
      {"a node beside the boards", "PUT", "leaderboards/mine", "1", 401},
      {"commit the board unchanged", "PUT", day5, start.dump(), 200},
      {"add own entry", "PUT", day5,
       [&] {
         Json b = start;
         b.push_back(entry(bob.uid, "250"));
         return b.dump();
       }(),
       200},
  };
  for (const auto& c : cases) {
    auto r = f.send(c.method, at(c.node, bob.idToken), c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (c.status == 401) {
      EXPECT_EQ(Json::parse(r.body)["error"], "Permission denied") << c.what;
    }
  }
  // Reads the board back after all the cases: alice and carol are still there, bob's entry follows
  // at index 2, and no refused write left a trace.
  Json now = Json::parse(f.send("GET", at(day5, bob.idToken)).body);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[2]["id"], bob.uid);
  // The operator is not bound by the rule.
  EXPECT_EQ(f.send("DELETE", at(day5, op)).status, 200);
}

}  // namespace
