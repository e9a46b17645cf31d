#pragma once
// One tournament of the last search. Only the id so far; the tournament browser adds the rest.
#include <string>

namespace pobo {

struct Tournament {
  std::string id;
};

}  // namespace pobo
