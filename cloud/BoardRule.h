#pragma once
// What a player may do to a leaderboard node. Players maintain the boards themselves (the
// game's transactions insert, replace or evict entries), and the gem boards pay prize money,
// so a write must leave every other player's entry as it was: another entry may go only when
// the stored board is full, only one with the lowest score, and only to make room for the
// writer's first entry, which must beat it. The board never disappears, never holds more
// than kBoardMax entries or more than one entry per player, and every entry is complete.
//
// Pure and self-contained: callers pass the stored value and the new value of the board node
// (a list as a JSON array or as an object keyed "0", "1", ...; null when absent).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pobo::cloud {

inline constexpr size_t kBoardMax = 100;

// Whether `path` (keys from the root) is a board node: "leaderboard", "leaderboard_cashhh" or
// "leaderboards/gem_leaderboard_day_<1..31>".
bool isBoardNode(const std::vector<std::string>& path);
// Whether `path` lies inside the board area (a board node, anything above or below one).
bool inBoardArea(const std::vector<std::string>& path);

// Whether the player `writerUid` may replace `stored` by `next` at a board node.
bool boardWriteAllowed(const nlohmann::json& stored, const nlohmann::json& next,
                       const std::string& writerUid);

}  // namespace pobo::cloud
