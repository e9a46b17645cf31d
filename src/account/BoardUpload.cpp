/*
 * Decides what one daily board looks like after a player's offer, working on a copy of the node's
 * value. The run turns the node into a list, scans it once for the player's own row and for the
 * weakest row, then removes at most one element and appends at most one. The kind of board selects
 * the log texts and whether a threshold is worked out. Nothing is written here: the list,
 * threshold and log go back to the caller in the outcome.
 */
#include "account/BoardUpload.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace pobo {
namespace {

using Json = nlohmann::json;

// Filled by position, so the order of the fields must match the three tables below. count follows
// a number, while updated, added and refused follow the player's name, which is why they begin
// with a blank. total, minimum and maximum are read only for boards with a threshold.
struct Words {
  const char* first;
  const char* count;
  const char* better;
  const char* already;
  const char* updated;
  const char* added;
  const char* refused;
  const char* total;
  const char* minimum;
  const char* maximum;
};

// The tables are function statics, built once, so the returned reference stays valid after the
// call.
const Words& wordsFor(BoardUpload::Kind k) {
  static const Words score{"Testing First On the List",
                           " names on the list",
                           "New HighScore",
                           "Name: Your HighScore is already on Leaderboard",
                           " your Highscore has been updated on leaderboard",
                           " your Highscore has been added to leaderboard",
                           " your Highscore not up to minimum",
                           "Testing Total Top score is ",
                           "Testing Minimum Top score is ",
                           "Testing Maximum Top score is "};
  static const Words gems{"Testing First On the Todays Gems List",
                          " names on todays gem list",
                          "New HighScore",
                          "Name: Your HighScore is already on todays Gem Leaderboard",
                          " your Gems has been updated on todays leaderboard",
                          " your Gems has been added to todays leaderboard",
                          " your Gems not up to todays minimum",
                          "Testing Total Todays Gems is ",
                          "Testing Minimum todays gems is ",
                          "Testing Maximum todays gems is "};
  static const Words cash{"First On the Todays Cash List",
                          " names on todays cash list",
                          "New Top Withdrawal",
                          "Name: Your Withdrawal is already on todays Leaderboard",
                          " your Withdrawal has been updated on todays leaderboard",
                          " your Withdrawal has been added to todays leaderboard",
                          " your Withdrawal is not up to todays minimum",
                          "",
                          "",
                          ""};
  switch (k) {
    case BoardUpload::Kind::Score:
      return score;
    case BoardUpload::Kind::Gems:
      return gems;
    case BoardUpload::Kind::Cash:
      return cash;
  }
  return score;
}

// Clamps before the cast, because converting a double outside the int32 range is undefined. 3e9
// becomes 2147483647, and 99.9 is cut to 99.
int32_t clampToInt32(double v) {
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

std::optional<Json> BoardUpload::asList(const Json& value) {
  if (value.is_null()) return Json::array();
  if (value.is_array()) return value;
  if (!value.is_object()) return std::nullopt;
  // The map sorts the keys as numbers. The JSON object holds them as text, where "10" comes before
  // "2".
  std::map<int64_t, const Json*> keyed;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& k = it.key();
    int64_t i = 0;
    auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), i);
    // One key that is not a plain index, such as "07", "-1" or "3a", makes the whole node count as
    // no list.
    if (ec != std::errc{} || end != k.data() + k.size() || i < 0 || (k.size() > 1 && k[0] == '0'))
      return std::nullopt;
    keyed[i] = &it.value();
  }
  Json out = Json::array();
  // Gaps close up: the keys "0", "2" and "5" become elements 0, 1 and 2.
  for (auto& [i, v] : keyed) out.push_back(*v);
  return out;
}

int64_t BoardUpload::scoreOf(const Json& entry) {
  if (!entry.is_object()) return 0;
  auto it = entry.find("score");
  if (it == entry.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  // A fraction is cut off, so 12.9 counts as 12. Text is treated more strictly below: "12.5" is
  // not wholly an integer and gives 0.
  if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
  if (!it->is_string()) return 0;
  const std::string& s = it->get_ref<const std::string&>();
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc{} && end == s.data() + s.size() ? v : 0;
}

BoardUpload::Outcome BoardUpload::run(const Json& current) const {
  const Words& w = wordsFor(kind);
  const bool thresholds = kind != Kind::Cash;
  Outcome out;
  auto listed = asList(current);
  if (!listed) {
    out.abort = true;
    out.log.push_back("Leaderboard node is not a list; nothing offered");
    return out;
  }
  Json list = std::move(*listed);
  // The working state of this run.
  bool exists = false;
  // The entry to replace or evict; kNoRoom for none (a plain index: GCC 12 misreads an
  // optional here as maybe-uninitialized at -O2).
  constexpr size_t kNoRoom = static_cast<size_t>(-1);
  size_t room = kNoRoom;
  // Starting at the floor means that only a row scoring below it can become the one to evict. With
  // a floor of 50 and rows of 80 and 60, no row is picked and a full board refuses a newcomer.
  double minScore = static_cast<double>(floor);

  if (list.empty()) {
    if (thresholds) out.threshold = clampToInt32(offered);
    out.log.push_back(w.first);
  } else {
    out.log.push_back("There are " + std::to_string(list.size()) + w.count);
    std::vector<int64_t> scoresX;
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& e = list[i];
      // Elements that are not objects, such as null, are not scored, but they still count towards
      // the size compared with boardMax.
      if (!e.is_object()) continue;
      const int64_t s = scoreOf(e);
      auto id_ = e.find("id");
      if (id_ != e.end() && id_->is_string() && id_->get_ref<const std::string&>() == id) {
        exists = true;
        // Drops an eviction candidate found earlier in the scan: a player already on the board may
        // replace only their own row. If the id occurs twice, the last such row decides.
        room = kNoRoom;
        if (static_cast<double>(s) < offered) {
          room = i;
          out.log.push_back(w.better);
        } else {
          out.log.push_back(w.already);
        }
      }
      // The strict comparison keeps the first of equal rows. With a floor of 100 and scores 40,
      // 30, 30, room goes from 0 to 1 and stays there.
      if (!exists && static_cast<double>(s) < minScore) {
        minScore = static_cast<double>(s);
        room = i;
      }
      if (thresholds) scoresX.push_back(s);
    }
    // These scores are those before the change below. A list without a single object leaves the
    // threshold unset.
    if (thresholds && !scoresX.empty()) {
      std::sort(scoresX.begin(), scoresX.end());
      double t = static_cast<double>(scoresX.front());
      if (offered > t) t = offered;
      out.threshold = clampToInt32(t);
      out.log.push_back(w.total + std::to_string(scoresX.size()));
      out.log.push_back(w.minimum + std::to_string(*out.threshold));
      out.log.push_back(w.maximum + std::to_string(scoresX.back()));
    }
    // A player's own row goes whenever it was beaten; another's goes only from a full board. With
    // boardMax 100, 100 rows, a lowest score of 20 below the floor and an offer of 25, the list
    // drops to 99 and the newcomer makes it 100 again.
    const bool evict =
        exists || (minScore < offered && list.size() >= static_cast<size_t>(boardMax));
    if (evict && room != kNoRoom) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(room));
    } else if (!exists) {
      room = kNoRoom;
    }
  }

  // The score is stored as decimal text, rounded down: 12.9 is written as "12", which scoreOf
  // reads back as 12.
  Json entry = {{"userName", name},
                {"id", id},
                {"photo", photo},
                {"score", std::to_string(static_cast<int64_t>(std::floor(offered)))}};
  if (exists && room == kNoRoom) {
    // Already at least as good: commit the list unchanged.
  } else if (exists) {
    // The improved row goes to the end, so the list's order says nothing about rank.
    list.push_back(std::move(entry));
    out.log.push_back(name + w.updated);
  } else if (list.size() < static_cast<size_t>(boardMax)) {
    list.push_back(std::move(entry));
    out.log.push_back(name + w.added);
  } else {
    // The board is full and no row gave way, so the list goes back unchanged.
    out.log.push_back(name + w.refused);
  }
  out.list = std::move(list);
  return out;
}

}  // namespace pobo
