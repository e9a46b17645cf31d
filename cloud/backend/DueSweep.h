#pragma once
// Settlements that fall due as time passes (tournaments whose time is up, matches a player
// left), found and settled one by one in the caller's transaction. `dueIds` is a statement
// that selects the id of each one due, with $1 the cut-off time.
#include <cstdint>
#include <functional>
#include <string>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

bool anyDue(SqlTransaction& tx, const char* dueIds, int64_t cutoffMs);
// Hands each due id to `settle`; the number for which it returned true.
int settleEach(SqlTransaction& tx, const char* dueIds, int64_t cutoffMs,
               const std::function<bool(const std::string& id)>& settle);

}  // namespace pobo::cloud::backend
