#pragma once
// The transaction body that offers a player's value to one daily board: inserts the player's
// entry, replaces it with a strictly better one, or, on a full board, evicts the first lowest
// entry for a newcomer who beats it. Pure: each run starts from the upload's initial working
// state, so a rerun after a collision decides afresh on the value it is given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pobo {

struct BoardUpload {
  enum class Kind { Score, Gems, Cash };
  Kind kind = Kind::Score;
  std::string id, name, photo;
  double offered = 0;  // the best score, today's gems or the cash-out total
  int64_t floor = 0;   // the board's starting floor (minScore)
  int32_t boardMax = 100;

  struct Outcome {
    bool abort = false;  // the node is not a list: nothing is written
    nlohmann::json list;
    // The new minHighScore (score board) or minGems (gem board), when this run set it.
    std::optional<int32_t> threshold;
    std::vector<std::string> log;
  };
  Outcome run(const nlohmann::json& current) const;

  // The node's value as a list of elements (an array, or an object keyed "0", "1", ... as a
  // sparse list comes back); nullopt when it is neither. Absent: an empty list.
  static std::optional<nlohmann::json> asList(const nlohmann::json& value);
  // An entry's "score" as an integer: decimal text or a JSON number; 0 when unreadable.
  static int64_t scoreOf(const nlohmann::json& entry);
};

}  // namespace pobo
