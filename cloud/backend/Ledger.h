#pragma once
// Balance changes of the backend: each one moves a player's balance and writes its ledger line
// in the caller's transaction.
#include <cstdint>
#include <string>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

// Adds `amount` (hundredths, negative to take) to the balance and records why ("credit",
// "fee", "stake", "prize", "refund") and for which competition. Throws Refusal 404 for an
// unknown player. A balance may fall below zero only by a refund of a payment.
void moveBalance(SqlTransaction& tx, const std::string& uid, int64_t amount,
                 const std::string& reason, const std::string& competition, int64_t nowMs);

// Takes `amount` when the balance holds it; false (nothing taken) otherwise.
bool takeBalance(SqlTransaction& tx, const std::string& uid, int64_t amount,
                 const std::string& reason, const std::string& competition, int64_t nowMs);

}  // namespace pobo::cloud::backend
