/*
 * Decides whether a player's replacement of a whole leaderboard is allowed, by comparing the
 * stored list with the new one. Both values are first reduced to lists of pointers to their
 * entries, then split into the writer's entries and everyone else's. The others must be unchanged,
 * or differ by one permitted eviction. The pointers lead into the caller's JSON values, which must
 * stay alive and unmodified during the check.
 */
#include "cloud/BoardRule.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pobo::cloud {
namespace {

using Json = nlohmann::json;
using Entries = std::vector<const Json*>;

const char* const kDayBoardPrefix = "gem_leaderboard_day_";

// Strict decimal parsing: "42" and "-5" pass, while "", "007", "+5" and "12a" do not. Nineteen
// characters hold the largest int64_t; a 19-digit number beyond it is refused by from_chars as out
// of range.
std::optional<int64_t> wholeNumber(const std::string& s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (s[0] == '+' || (s[0] == '0' && s.size() > 1)) return std::nullopt;
  return v;
}

std::optional<int64_t> keyIndex(const std::string& key) {
  auto v = wholeNumber(key);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

// The board's entries in list order; nullopt when the value is not a list. Missing elements
// (gaps) are not entries.
std::optional<Entries> entriesOf(const Json& v) {
  Entries out;
  // An absent board counts as an empty list, not as a malformed one.
  if (v.is_null()) return out;
  if (v.is_array()) {
    for (const auto& e : v)
      if (!e.is_null()) out.push_back(&e);
    return out;
  }
  if (!v.is_object()) return std::nullopt;
  // Object keys iterate in text order, where "10" comes before "2", so entries are sorted by
  // numeric key. One key that is no index makes the whole value not a list.
  std::vector<std::pair<int64_t, const Json*>> keyed;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto i = keyIndex(it.key());
    if (!i) return std::nullopt;
    if (!it.value().is_null()) keyed.emplace_back(*i, &it.value());
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [i, e] : keyed) out.push_back(e);
  return out;
}

// A score may be stored as an integer or as its decimal text, so 1200 and "1200" rank alike; a
// fraction has no score.
std::optional<int64_t> scoreOf(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find("score");
  if (it == e.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_string()) return wholeNumber(it->get_ref<const std::string&>());
  return std::nullopt;
}

// Exactly four fields, with three named here and the score checked last, leaves no room for extra
// ones.
bool completeEntry(const Json& e) {
  if (!e.is_object() || e.size() != 4) return false;
  for (const char* key : {"userName", "id", "photo"}) {
    auto it = e.find(key);
    if (it == e.end() || !it->is_string()) return false;
  }
  return scoreOf(e).has_value();
}

bool ownedBy(const Json& e, const std::string& uid) {
  if (!e.is_object()) return false;
  auto it = e.find("id");
  return it != e.end() && it->is_string() && it->get_ref<const std::string&>() == uid;
}

// Compares by value and in order, leaving out a[skipInA]; passing a.size() skips nothing. For a =
// [X, Y, Z] and skipInA = 1, b = [X, Z] matches.
bool sameEntries(const Entries& a, size_t skipInA, const Entries& b) {
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == skipInA) continue;
    if (j >= b.size() || *a[i] != *b[j]) return false;
    ++j;
  }
  return j == b.size();
}

}  // namespace

bool isBoardNode(const std::vector<std::string>& path) {
  if (path.size() == 1) return path[0] == "leaderboard" || path[0] == "leaderboard_cashhh";
  if (path.size() != 2 || path[0] != "leaderboards") return false;
  const std::string& key = path[1];
  if (key.rfind(kDayBoardPrefix, 0) != 0) return false;
  // Leading zeros are refused, so day 7 has the one key ending in "_7" and not a second one ending
  // in "_07".
  auto day = keyIndex(key.substr(std::char_traits<char>::length(kDayBoardPrefix)));
  return day && *day >= 1 && *day <= 31;
}

bool inBoardArea(const std::vector<std::string>& path) {
  return !path.empty() &&
         (path[0] == "leaderboard" || path[0] == "leaderboard_cashhh" || path[0] == "leaderboards");
}

bool boardWriteAllowed(const Json& stored, const Json& next, const std::string& writerUid) {
  if (writerUid.empty()) return false;
  auto before = entriesOf(stored);
  auto after = entriesOf(next);
  if (!before || !after || after->empty() || after->size() > kBoardMax) return false;
  if (!std::all_of(after->begin(), after->end(), [](const Json* e) { return completeEntry(*e); }))
    return false;

  Entries othersBefore, othersAfter, ownBefore, ownAfter;
  for (const Json* e : *before) (ownedBy(*e, writerUid) ? ownBefore : othersBefore).push_back(e);
  for (const Json* e : *after) (ownedBy(*e, writerUid) ? ownAfter : othersAfter).push_back(e);
  if (ownAfter.size() > 1) return false;
  // With the others untouched, the writer may add, change or drop their own entry, within the size
  // checks above.
  if (sameEntries(othersBefore, othersBefore.size(), othersAfter)) return true;

  // An eviction: a full board loses one lowest entry to the writer's first entry.
  if (before->size() < kBoardMax || !ownBefore.empty() || ownAfter.size() != 1) return false;
  if (othersAfter.size() + 1 != othersBefore.size()) return false;
  // Finds the first difference: [A, B, C] against [A, C] stops at 1, B's place. If the last entry
  // went, the loop ends at othersAfter.size(), still a valid index in the list that is one longer.
  size_t removed = 0;
  while (removed < othersAfter.size() && *othersBefore[removed] == *othersAfter[removed]) ++removed;
  if (!sameEntries(othersBefore, removed, othersAfter)) return false;
  auto gone = scoreOf(*othersBefore[removed]);
  if (!gone) return false;
  // Entries tied for the lowest score may each be the one to go; stored entries without a readable
  // score are passed over.
  for (const Json* e : *before)
    if (auto s = scoreOf(*e); s && *s < *gone) return false;
  // A tie is not enough: against a lowest score of 40, 41 gets in and 40 does not. completeEntry
  // has already ensured that the new score exists.
  return *scoreOf(*ownAfter[0]) > *gone;
}

}  // namespace pobo::cloud
