#pragma once
// An exclusive lock beside a data file ("<file>.lock"), held while a server serves it, so that
// a second server on the same file is refused instead of interleaving its writes.
#include <string>

namespace pobo::cloud {

class DataFileLock {
 public:
  DataFileLock() = default;
  ~DataFileLock();
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  // False when another process holds it (or the lock file cannot be made); `error` says which.
  bool acquire(const std::string& dataFile, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace pobo::cloud
