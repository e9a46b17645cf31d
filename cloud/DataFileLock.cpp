#include "cloud/DataFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pobo::cloud {

DataFileLock::~DataFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool DataFileLock::acquire(const std::string& dataFile, std::string& error) {
  const std::string path = dataFile + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // flock, not fcntl: SQLite's own POSIX locks on the data file stay independent of it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? dataFile + " is served by another pobo-cloud"
                                 : "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace pobo::cloud
