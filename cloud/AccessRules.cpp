#include "cloud/AccessRules.h"

#include <algorithm>
#include <map>

#include "cloud/BoardRule.h"
#include "cloud/ChildIndex.h"
#include "cloud/backend/Economy.h"

namespace pobo::cloud {
namespace {

bool ownRecord(const Caller& who, const Path& p) {
  return p.size() >= 2 && p[0] == "users" && p[1] == who.uid;
}

bool ownRequestKey(const Caller& who, const std::string& key) {
  return key.size() > who.uid.size() && key.compare(0, who.uid.size(), who.uid) == 0;
}

// Keys of the record that the backend's book writes, or the operator.
bool serverKey(const std::string& key) {
  if (key == "leg") return true;
  const auto& keys = backend::bookKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// One changed leaf of a player's write (location already allowed): the money is the
// server's, the rest of the record the player's.
bool leafMayChange(const Path& p) {
  return !(p.size() >= 3 && p[0] == "users" && serverKey(p[2]));
}

// Whether a server-owned leaf can lie at or below `at` (else no diff is needed).
bool guardedBelow(const Path& at) {
  if (!at.empty() && at[0] == "users") return at.size() < 3 || serverKey(at[2]);
  return false;
}

// matches/<game>/<match>/...: the live record of a match.
bool inMatch(const Path& p) {
  return p.size() >= 3 && p[0] == "matches";
}

// Whether `uid` is listed in the match's "members" (which only the backend writes).
bool matchMember(const std::string& uid, const Path& p, const AccessRules::Lookup& lookup) {
  return lookup && !lookup({"matches", p[1], p[2], "members", uid}).is_null();
}

}  // namespace

bool AccessRules::mayRead(const Caller& who, const Path& at, const Query& q, const Lookup& lookup) {
  if (who.kind == Caller::Kind::Operator) return true;
  if (who.kind != Caller::Kind::Player) return false;
  if (inBoardArea(at) || (!at.empty() && at[0] == "info")) return true;
  if (ownRecord(who, at)) return true;
  if (inMatch(at)) return matchMember(who.uid, at, lookup);
  // A player's own withdrawal requests.
  if (at.size() >= 3 && at[0] == "withdrawals") return ownRequestKey(who, at[2]);
  if (at.size() >= 2 && at[0] == "invites") {
    Json code = lookup({"users", who.uid, "refID"});
    return code.is_string() && code.get<std::string>() == at[1];
  }
  // Finding the owner of one referral code, and nothing wider.
  return at.size() == 1 && at[0] == "users" && q.order == Query::Order::Child &&
         q.child == Path{"refID"} && q.equalTo && q.limitToFirst && *q.limitToFirst == 1;
}

bool AccessRules::mayWriteAt(const Caller& who, const Path& at) {
  if (who.kind == Caller::Kind::Operator) return true;
  if (who.kind != Caller::Kind::Player) return false;
  // The book's keys are the backend's; the rest of the record is the player's.
  if (ownRecord(who, at)) return at.size() < 3 || !serverKey(at[2]);
  if (isBoardNode(at)) return true;
  // Referral claims and withdrawal requests are the backend's to write.
  // A player's own half of a match record (membership is checked in mayChange).
  if (inMatch(at)) return at.size() >= 4 && at[3] == who.uid;
  return false;
}

bool AccessRules::mayChange(const Caller& who, const Path& at, const Json& before,
                            const Json& after, const Lookup& lookup) {
  if (who.kind == Caller::Kind::Operator) return true;
  if (!mayWriteAt(who, at)) return false;
  if (inMatch(at)) return matchMember(who.uid, at, lookup);
  if (isBoardNode(at)) return boardWriteAllowed(before, after, who.uid);
  if (!guardedBelow(at)) return true;
  std::vector<std::pair<std::string, std::string>> a, b;
  flatten(before, "", a);
  flatten(after, "", b);
  std::map<std::string, std::pair<const std::string*, const std::string*>> changed;
  for (auto& [p, v] : a) changed[p].first = &v;
  for (auto& [p, v] : b) changed[p].second = &v;
  for (auto& [rel, pair] : changed) {
    auto [old, now] = pair;
    if (old && now && *old == *now) continue;
    Path full = at;
    auto relPath = splitPath(rel, false);
    if (relPath) full.insert(full.end(), relPath->begin(), relPath->end());
    if (!leafMayChange(full)) return false;
  }
  return true;
}

bool AccessRules::indexed(const Path& at, const Path& child) {
  return findIndex(at, child) != nullptr;
}

std::vector<std::string> AccessRules::visibleFields(const Caller& who, const Path& at) {
  if (who.kind == Caller::Kind::Player && at == Path{"users"}) return {"id", "name"};
  return {};
}

bool AccessRules::referralCodeMayChange(
    const Caller& who, const Path& at, const Json& before, const Json& after,
    const std::function<bool(const std::string&)>& takenByOther) {
  if (who.kind == Caller::Kind::Operator) return true;
  if (at.size() < 2 || at[0] != "users") return true;
  // The code before and after, seen from the node written.
  auto codeIn = [&](const Json& node) -> std::string {
    const Json* v =
        at.size() == 2 ? descend(node, {"refID"}) : (at[2] == "refID" ? &node : nullptr);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  if (at.size() > 3 && at[2] == "refID") return false;  // a code is text, not a node
  if (at.size() >= 3 && at[2] != "refID") return true;
  const std::string was = codeIn(before), now = codeIn(after);
  if (was == now) return true;
  if (!was.empty()) return false;  // set once, kept
  return now.empty() || !takenByOther(now);
}

}  // namespace pobo::cloud
