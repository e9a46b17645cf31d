/*
 * Builds a tournament backend over a SQLite file and gives it a token check that asks Identity and
 * translates the answer into the backend's own states.
 */
#include "cloud/backend/LocalBackend.h"

#include "cloud/backend/SqliteDatabase.h"

namespace pobo::cloud::backend {

std::unique_ptr<TournamentBackend> backendFor(const std::string& dataFile,
                                              std::shared_ptr<ClockSource> clock,
                                              Identity& identity, BackendOptions options) {
  // Captures `identity` by reference, which ties its lifetime to the backend's. Unknown leaves the
  // switch for the shared return below, so an unmatched state counts as unknown too.
  auto verify = [&identity](const std::string& idToken, int64_t nowMs, std::string& uid) {
    switch (identity.verify(idToken, nowMs, uid)) {
      case Identity::TokenState::Valid:
        return IdTokenState::Valid;
      case Identity::TokenState::Expired:
        return IdTokenState::Expired;
      case Identity::TokenState::Unknown:
        break;
    }
    return IdTokenState::Unknown;
  };
  return std::make_unique<TournamentBackend>(std::make_unique<SqliteDatabase>(dataFile),
                                             std::move(clock), verify, options);
}

}  // namespace pobo::cloud::backend
