#pragma once
// Copies of a data file for the operator (pobo-cloud backup FILE / restore FILE).
// backupDataFile reads one consistent snapshot through SQLite's online backup while a server
// may go on serving the file (in WAL mode its writes are not held up) and writes it as a new,
// self-contained file readable by the data file's owner only. restoreDataFile copies a backup
// that passes the integrity check over a data file; the caller holds the file's lock, so no
// server is serving it.
#include <cstdint>
#include <string>

namespace pobo::cloud {

struct CopyResult {
  bool done = false;
  std::string error;     // when not done
  int64_t pages = 0;     // database pages copied
  std::string keptCopy;  // restore: where the replaced contents were kept ("" when none)
};

// Refuses an `out` that already exists.
CopyResult backupDataFile(const std::string& dataFile, const std::string& out);
CopyResult restoreDataFile(const std::string& backup, const std::string& dataFile);

}  // namespace pobo::cloud
