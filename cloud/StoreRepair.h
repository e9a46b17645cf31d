#pragma once
// Checking a data file and salvaging a damaged one (pobo-cloud check [--repair]).
#include <cstdint>
#include <string>
#include <vector>

namespace pobo::cloud {

struct CheckResult {
  bool ok = false;
  // SQLite's integrity report, or the stored values that cannot be read (a path or a text
  // that is not UTF-8, a leaf that is not a JSON value); at most a few lines.
  std::vector<std::string> problems;
};

// The full integrity check of `file`, then every stored value read (never modifies it).
CheckResult checkStore(const std::string& file);

struct RepairResult {
  bool done = false;
  std::string error;        // when not done
  std::string damagedCopy;  // where the damaged file now lies
  int64_t rowsSaved = 0;
  int64_t rowsLost = 0;  // rows that could not be read (an estimate: 0 when unknown)
};

// Copies every row that can still be read from `file` into a new store, then moves the
// damaged file aside ("<file>.damaged-<seconds>", kept) and the new one into its place.
// The caller holds the file's lock: no server may be serving it.
RepairResult repairStore(const std::string& file);

}  // namespace pobo::cloud
