#pragma once
// Counts the file syncs (fsync) SQLite asks of the system, for /metrics: installs, once per
// process, a pass-through file layer over SQLite's default one as the new default. Call it
// before any data file is opened; every later connection of the process is counted.
#include <cstdint>

namespace pobo::cloud {

void countFileSyncs();
uint64_t fileSyncs();  // since countFileSyncs(); 0 when it was never called

}  // namespace pobo::cloud
