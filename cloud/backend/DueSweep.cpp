/*
 * Finds and settles what falls due by a cut-off time, with the caller's statement choosing the
 * ids.
 */
#include "cloud/backend/DueSweep.h"

namespace pobo::cloud::backend {

bool anyDue(SqlTransaction& tx, const char* dueIds, int64_t cutoffMs) {
  const std::string first = std::string(dueIds) + " LIMIT 1";
  return !tx.query(first.c_str(), {cutoffMs}).empty();
}

int settleEach(SqlTransaction& tx, const char* dueIds, int64_t cutoffMs,
               const std::function<bool(const std::string& id)>& settle) {
  int settled = 0;
  // The ids are all read before the first settle changes any row.
  for (const SqlRow& row : tx.query(dueIds, {cutoffMs}))
    if (settle(row.text(0))) ++settled;
  return settled;
}

}  // namespace pobo::cloud::backend
