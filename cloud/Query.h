#pragma once
// Query parameters of a database read (orderBy, equalTo, startAt, endAt, limitToFirst,
// limitToLast, shallow) and their evaluation on a stored node.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/Tree.h"

namespace pobo::cloud {

struct Query {
  enum class Order { None, Key, Value, Child };
  Order order = Order::None;
  Path child;  // Order::Child
  std::optional<Json> equalTo, startAt, endAt;
  std::optional<int64_t> limitToFirst, limitToLast;
  bool shallow = false;

  bool active() const { return order != Order::None || shallow; }
};

struct QueryError {
  std::string message;
};

// From the decoded query parameters (others are ignored). Throws QueryError.
Query parseQuery(const std::vector<std::pair<std::string, std::string>>& params);

// The key as a 32-bit integer when it is one in canonical form ("7", "-3"; not "07", "-0").
std::optional<int32_t> int32Key(const std::string& key);
// Key order: keys that are 32-bit integers first, numerically, then the rest as strings.
int compareKeys(const std::string& a, const std::string& b);
// Value order: missing/null, false, true, numbers ascending, strings, objects.
int compareValues(const Json* a, const Json* b);

// The answer to `q` on `node` (stored form): an object of the selected children in wire form;
// with shallow, each child as true.
Json runQuery(const Query& q, const Json& node);

}  // namespace pobo::cloud
