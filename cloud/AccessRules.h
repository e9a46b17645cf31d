#pragma once
// Who may read and write what in the local cloud's database. A signed-in player owns their
// record `users/<uid>` except the keys the backend's book mirrors there (the balances, daily
// counters, owned characters, paid referrals, ledger, "referredBy": backend::bookKeys()) and
// the operator's "leg"; referral claims `invites/<code>/<uid>` and withdrawal requests
// `withdrawals/<date>/<uid>...` are the backend's too (the player reads their own). The
// members of a match (`matches/<game>/<match>/members/<uid>`, written by the backend only)
// read that match's record and write their own half `matches/<game>/<match>/<uid>`; everyone
// signed in reads `info` and the boards and writes whole board nodes as BoardRule allows.
#include <functional>
#include <string>

#include "cloud/Query.h"
#include "cloud/Tree.h"

namespace pobo::cloud {

struct Caller {
  enum class Kind { Anonymous, Player, Operator };
  Kind kind = Kind::Anonymous;
  std::string uid;  // Player only
};

class AccessRules {
 public:
  // Reads a stored node during a check (null when missing).
  using Lookup = std::function<Json(const Path&)>;

  static bool mayRead(const Caller& who, const Path& at, const Query& q, const Lookup& lookup);
  // Whether `who` may write anywhere at or below `at` at all.
  static bool mayWriteAt(const Caller& who, const Path& at);
  // Whether every leaf that differs between `before` and `after` (stored forms of the node
  // at `at`) may change. `lookup` reads other nodes the rule depends on (a match record's
  // members); without it such writes are refused.
  static bool mayChange(const Caller& who, const Path& at, const Json& before, const Json& after,
                        const Lookup& lookup = {});
  // Whether an index is declared for ordering the children of `at` by `child`.
  static bool indexed(const Path& at, const Path& child);
  // The fields of each child in a query answer at `at` that `who` may see; empty: all.
  // Finding a referral code's owner shows their "id" and "name", nothing more.
  static std::vector<std::string> visibleFields(const Caller& who, const Path& at);
  // Referral codes ("refID" of a record) are unique and, once set, never change: whether the
  // write of `after` over `before` at `at` keeps that. `takenByOther(code)` says whether
  // another record holds the code.
  static bool referralCodeMayChange(const Caller& who, const Path& at, const Json& before,
                                    const Json& after,
                                    const std::function<bool(const std::string&)>& takenByOther);
};

}  // namespace pobo::cloud
