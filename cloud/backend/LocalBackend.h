#pragma once
// The tournament backend as the local cloud runs it: its tables in the cloud's SQLite file,
// players known by their cloud ID tokens.
#include <memory>
#include <string>

#include "cloud/Identity.h"
#include "cloud/backend/TournamentBackend.h"

namespace pobo::cloud::backend {

// `identity` must outlive the backend. Throws SqlError when the file cannot be opened.
std::unique_ptr<TournamentBackend> backendFor(const std::string& dataFile,
                                              std::shared_ptr<ClockSource> clock,
                                              Identity& identity, BackendOptions options);

}  // namespace pobo::cloud::backend
