/*
 * Checks the parameters of a read and applies them to one stored node. parseQuery refuses
 * malformed values first and bad combinations after the loop, so runQuery can rely on a consistent
 * Query. runQuery then sorts the children, drops those outside the constraints and cuts the rest
 * to the limit, in that order. The sort and the constraints share compareKeys and compareValues,
 * so a range always follows the sort order.
 */
#include "cloud/Query.h"

#include <algorithm>
#include <climits>

namespace pobo::cloud {
namespace {

// The text is JSON, so a string needs its quotes: "abc" in quotes passes, bare abc is refused.
// null passes and later matches children whose sort value is null or missing.
Json parsePrimitive(const std::string& text) {
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded() || v.is_object() || v.is_array())
    throw QueryError{"Constraint index field must be a JSON primitive"};
  return v;
}

int64_t parseLimit(const std::string& name, const std::string& text) {
  Json v = Json::parse(text, nullptr, false);
  // The type test comes first because get would throw its own exception on a string. 1.0 is
  // refused too, being a float.
  if (!v.is_number_integer() || v.get<int64_t>() < 1)
    throw QueryError{name + " must be a positive integer"};
  return v.get<int64_t>();
}

// Puts each JSON type in its sort class. Only numbers (3) and strings (4) need a further
// comparison; false and true get classes of their own.
int rank(const Json* v) {
  if (!v || v->is_null()) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 2 : 1;
  if (v->is_number()) return 3;
  if (v->is_string()) return 4;
  return 5;
}

template <class T>
int cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::optional<int32_t> int32Key(const std::string& k) {
  size_t i = k.size() > 0 && k[0] == '-' ? 1 : 0;
  // Refuses "" and a lone "-". At most ten digits remain, so the sum below cannot overflow
  // int64_t.
  if (i == k.size() || k.size() - i > 10) return std::nullopt;
  if (k[i] == '0' && (k.size() - i > 1 || i == 1)) return std::nullopt;  // "07", "-0"
  int64_t v = 0;
  for (size_t j = i; j < k.size(); ++j) {
    if (k[j] < '0' || k[j] > '9') return std::nullopt;
    v = v * 10 + (k[j] - '0');
  }
  if (i) v = -v;
  // "2147483647" is an integer key, while "2147483648" fails here and sorts as a string.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// A parameter given twice keeps its last value. The combinations are checked after the loop, so
// the order of the parameters doesn't matter.
Query parseQuery(const std::vector<std::pair<std::string, std::string>>& params) {
  Query q;
  bool hasShallow = false, others = false;
  for (const auto& [name, value] : params) {
    if (name == "orderBy") {
      Json v = Json::parse(value, nullptr, false);
      if (!v.is_string()) throw QueryError{"orderBy must be a valid JSON encoded path"};
      std::string by = v.get<std::string>();
      if (by == "$key") {
        q.order = Query::Order::Key;
      } else if (by == "$value") {
        q.order = Query::Order::Value;
      } else {
        auto path = splitPath(by, false);
        if (!path || path->empty()) throw QueryError{"orderBy must be a valid JSON encoded path"};
        q.order = Query::Order::Child;
        q.child = std::move(*path);
      }
      others = true;
    } else if (name == "equalTo") {
      q.equalTo = parsePrimitive(value);
      others = true;
    } else if (name == "startAt") {
      q.startAt = parsePrimitive(value);
      others = true;
    } else if (name == "endAt") {
      q.endAt = parsePrimitive(value);
      others = true;
    } else if (name == "limitToFirst") {
      q.limitToFirst = parseLimit(name, value);
      others = true;
    } else if (name == "limitToLast") {
      q.limitToLast = parseLimit(name, value);
      others = true;
    } else if (name == "shallow") {
      if (value != "true" && value != "false") throw QueryError{"shallow must be true or false"};
      hasShallow = true;
      q.shallow = value == "true";
    }
  }
  // shallow=false counts as given as well, so it is refused next to orderBy or a limit.
  if (hasShallow && others)
    throw QueryError{"Mixing shallow with other query parameters is not allowed"};
  if (others && q.order == Query::Order::None)
    throw QueryError{"orderBy must be defined when other query parameters are defined"};
  if (q.limitToFirst && q.limitToLast)
    throw QueryError{"limitToFirst and limitToLast cannot be used together"};
  if (q.equalTo && (q.startAt || q.endAt))
    throw QueryError{"equalTo cannot be combined with startAt or endAt"};
  // runQuery reads these constraints as strings when ordering by key, and a number or null would
  // make that read throw.
  if (q.order == Query::Order::Key)
    for (const auto* c : {&q.equalTo, &q.startAt, &q.endAt})
      if (c->has_value() && !(*c)->is_string())
        throw QueryError{"Ordering by $key needs string constraints"};
  return q;
}

// "9" comes before "10" by number, and both come before "07", which is not a canonical integer and
// so sorts with the strings.
int compareKeys(const std::string& a, const std::string& b) {
  auto ia = int32Key(a), ib = int32Key(b);
  if (ia && ib) return cmp(*ia, *ib);
  if (ia) return -1;
  if (ib) return 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compareValues(const Json* a, const Json* b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return cmp(ra, rb);
  if (ra == 3) {
    // Two signed integers compare exactly. Any other pair goes through double, so 3 and 3.0 are
    // equal.
    if (a->is_number_integer() && b->is_number_integer() && !a->is_number_unsigned() &&
        !b->is_number_unsigned())
      return cmp(a->get<int64_t>(), b->get<int64_t>());
    return cmp(a->get<double>(), b->get<double>());
  }
  if (ra == 4) {
    int c = a->get_ref<const std::string&>().compare(b->get_ref<const std::string&>());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Within the other classes everything ties, two objects included; the sort in runQuery then
  // decides by key.
  return 0;
}

Json runQuery(const Query& q, const Json& node) {
  if (q.shallow) {
    // A plain value has no children to list and is returned as it is.
    if (!node.is_object()) return node;
    Json out = Json::object();
    for (auto it = node.begin(); it != node.end(); ++it) out[it.key()] = true;
    return out;
  }
  Json out = Json::object();
  if (!node.is_object()) return out;
  // Points into `node` instead of copying it, so entries are valid only while `node` is unchanged.
  // sortBy is null when ordering by key.
  struct Entry {
    const std::string* key;
    const Json* value;
    const Json* sortBy;
  };
  std::vector<Entry> entries;
  entries.reserve(node.size());
  for (auto it = node.begin(); it != node.end(); ++it) {
    const Json* by = nullptr;
    if (q.order == Query::Order::Value) by = &it.value();
    if (q.order == Query::Order::Child) by = descend(it.value(), q.child);
    entries.push_back({&it.key(), &it.value(), by});
  }
  auto against = [&](const Entry& e, const Json& c) {
    if (q.order == Query::Order::Key) return compareKeys(*e.key, c.get<std::string>());
    return compareValues(e.sortBy, &c);
  };
  // std::sort is not stable; the key as tie-breaker makes the order of equal values definite, and
  // with it what a limit selects.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (q.order != Query::Order::Key) {
      int c = compareValues(a.sortBy, b.sortBy);
      if (c) return c < 0;
    }
    return compareKeys(*a.key, *b.key) < 0;
  });
  std::vector<Entry> kept;
  for (const auto& e : entries) {
    // Both bounds are inclusive: startAt 3 and endAt 5 keep 3, 4 and 5.
    if (q.equalTo && against(e, *q.equalTo) != 0) continue;
    if (q.startAt && against(e, *q.startAt) < 0) continue;
    if (q.endAt && against(e, *q.endAt) > 0) continue;
    kept.push_back(e);
  }
  // Selects the half-open range [from, to). With 5 entries kept, limitToLast 2 gives from = 3, so
  // entries 3 and 4 are returned. The comparison with `to` keeps the subtraction from wrapping
  // when the limit exceeds the entries.
  size_t from = 0, to = kept.size();
  if (q.limitToFirst) to = std::min(to, static_cast<size_t>(*q.limitToFirst));
  if (q.limitToLast && static_cast<size_t>(*q.limitToLast) < to)
    from = to - static_cast<size_t>(*q.limitToLast);
  for (size_t i = from; i < to; ++i) out[*kept[i].key] = toWire(*kept[i].value);
  return out;
}

}  // namespace pobo::cloud
