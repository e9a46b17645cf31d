#include "cloud/AccessRules.h"

#include <map>

#include "cloud/BoardRule.h"
#include "cloud/ChildIndex.h"

namespace pobo::cloud {
namespace {

bool ownRecord(const Caller& who, const Path& p) {
  return p.size() >= 2 && p[0] == "users" && p[1] == who.uid;
}

bool ownRequestKey(const Caller& who, const std::string& key) {
  return key.size() > who.uid.size() && key.compare(0, who.uid.size(), who.uid) == 0;
}

bool isZero(const std::string& leafText) {
  Json v = Json::parse(leafText, nullptr, false);
  return v.is_number() && v.get<double>() == 0.0;
}

// One changed leaf of a player's write (location already allowed).
bool leafMayChange(const Path& p, const std::string* before, const std::string* after) {
  if (p.size() >= 3 && p[0] == "users") {
    if (p[2] == "leg") return false;
    if (p[2] == "pendingCash") return p.size() == 3 && after && isZero(*after);
  }
  if (p.size() >= 4 && p[0] == "withdrawals") {
    // A request, once written, is the operator's: the player only adds what is not there.
    if (before || !after) return false;
    return p[3] != "status" || (p.size() == 4 && *after == "\"pending\"");
  }
  return true;
}

// Whether an operator-owned leaf can lie at or below `at` (else no diff is needed).
bool guardedBelow(const Path& at) {
  if (!at.empty() && at[0] == "users")
    return at.size() < 3 || at[2] == "leg" || at[2] == "pendingCash";
  if (!at.empty() && at[0] == "withdrawals") return true;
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
  if (at.size() >= 2 && at[0] == "users") {
    // The owner of a referral code looks at the records of the players who name them.
    Json by = lookup({"users", at[1], "referredBy"});
    return by.is_string() && by.get<std::string>() == who.uid;
  }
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
  if (isBoardNode(at) || ownRecord(who, at)) return true;
  if (at.size() >= 3 && at[0] == "invites") return at[2] == who.uid;
  if (at.size() >= 3 && at[0] == "withdrawals") return ownRequestKey(who, at[2]);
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
    if (!leafMayChange(full, old, now)) return false;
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
