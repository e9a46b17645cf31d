/*
 * Changes a player's balance with a single UPDATE and writes the ledger row through the same
 * transaction only when that UPDATE changed exactly one row.
 */
#include "cloud/backend/Ledger.h"

#include "cloud/backend/Tournaments.h"

namespace pobo::cloud::backend {
namespace {

void record(SqlTransaction& tx, const std::string& uid, int64_t amount, const std::string& reason,
            const std::string& competition, int64_t nowMs) {
  tx.exec(
      "INSERT INTO backend_ledger(uid, time_ms, amount, reason, tournament) "
      "VALUES($1, $2, $3, $4, $5)",
      {uid, nowMs, amount, reason, competition});
}

}  // namespace

void moveBalance(SqlTransaction& tx, const std::string& uid, int64_t amount,
                 const std::string& reason, const std::string& competition, int64_t nowMs) {
  if (tx.exec("UPDATE backend_users SET balance = balance + $2 WHERE uid = $1", {uid, amount}) != 1)
    throw Refusal{404, "Unknown player"};
  record(tx, uid, amount, reason, competition, nowMs);
}

bool takeBalance(SqlTransaction& tx, const std::string& uid, int64_t amount,
                 const std::string& reason, const std::string& competition, int64_t nowMs) {
  // The balance test is part of the UPDATE, so checking and taking are one step. No changed row
  // means too little balance or an unknown player; both return false.
  if (tx.exec("UPDATE backend_users SET balance = balance - $2 WHERE uid = $1 AND balance >= $2",
              {uid, amount}) != 1)
    return false;
  // Ledger amounts are signed: taking 500 is recorded as -500.
  record(tx, uid, -amount, reason, competition, nowMs);
  return true;
}

}  // namespace pobo::cloud::backend
