#include "cloud/Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "cloud/DataFileLock.h"
#include "cloud/StoreRepair.h"

namespace pobo::cloud {
namespace {

namespace fs = std::filesystem;

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
  std::string error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

// A path as the path part of an SQLite file: URI.
std::string uriPath(const std::string& path) {
  std::string out;
  for (unsigned char c : fs::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c > 0x7e) {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool open(Db& d, const std::string& file, int flags, std::string& error) {
  if (sqlite3_open_v2(file.c_str(), &d.db, flags, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(d.db, 10000);
    return true;
  }
  error = "cannot open " + file + ": " + d.error();
  return false;
}

// Every page of `from` into `to` in one step: one read transaction, so one snapshot.
bool copy(Db& from, Db& to, CopyResult& r) {
  sqlite3_backup* b = sqlite3_backup_init(to.db, "main", from.db, "main");
  if (!b) {
    r.error = to.error();
    return false;
  }
  int rc = SQLITE_OK;
  for (int tries = 0; tries < 1000; ++tries) {
    rc = sqlite3_backup_step(b, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(10);
  }
  r.pages = sqlite3_backup_pagecount(b);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    r.error = std::string("copy failed: ") + sqlite3_errstr(rc);
    return false;
  }
  return true;
}

// Root copying a service's file leaves what it makes to the service's user.
bool giveToOwnerOf(const std::string& path, const std::string& like) {
  struct stat st {};
  if (::geteuid() != 0 || ::stat(like.c_str(), &st) != 0) return true;
  return ::chown(path.c_str(), st.st_uid, st.st_gid) == 0;
}

// A new empty file for `path`, mode 0600, owned like `like` when we may give it away (root
// taking a copy of a service's file leaves it to the service's user).
bool createPrivate(const std::string& path, const std::string& like, std::string& error) {
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::geteuid() == 0 && ::stat(like.c_str(), &st) == 0 &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    error = "cannot give " + path + " to the data file's owner: " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  ::close(fd);
  return true;
}

bool syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

CopyResult backupDataFile(const std::string& dataFile, const std::string& out) {
  CopyResult r;
  std::error_code ec;
  if (!fs::exists(dataFile, ec)) {
    r.error = dataFile + " not found";
    return r;
  }
  if (fs::exists(out, ec)) {
    r.error = out + " already exists (a backup never replaces a file)";
    return r;
  }
  const std::string partial = out + ".partial";
  fs::remove(partial, ec);
  if (!createPrivate(partial, dataFile, r.error)) return r;
  {
    // A served file has its write-ahead log beside it. Without one no server is running: the
    // lock keeps one from starting meanwhile, and the file is read as it lies, so that no log
    // or shared-memory file is left beside it by this copy.
    DataFileLock idle;
    std::string busy;
    std::string source = dataFile;
    int flags = SQLITE_OPEN_READONLY;
    if (!fs::exists(dataFile + "-wal", ec) && idle.acquire(dataFile, busy)) {
      giveToOwnerOf(dataFile + ".lock", dataFile);
      source = "file:" + uriPath(dataFile) + "?immutable=1";
      flags |= SQLITE_OPEN_URI;
    }
    Db from, to;
    if (!open(from, source, flags, r.error) || !open(to, partial, SQLITE_OPEN_READWRITE, r.error) ||
        !copy(from, to, r)) {
      fs::remove(partial, ec);
      return r;
    }
    // One self-contained file, with no write-ahead log beside it.
    if (sqlite3_exec(to.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      r.error = "cannot finish " + partial + ": " + to.error();
      fs::remove(partial, ec);
      return r;
    }
  }
  // link, not rename: a file that appeared at `out` meanwhile is not replaced.
  if (!syncFile(partial) || ::link(partial.c_str(), out.c_str()) != 0) {
    r.error = "cannot write " + out + ": " + std::strerror(errno);
    fs::remove(partial, ec);
    return r;
  }
  fs::remove(partial, ec);
  auto folder = fs::path(out).parent_path();
  syncFile(folder.empty() ? std::string(".") : folder.string());
  r.done = true;
  return r;
}

CopyResult restoreDataFile(const std::string& backup, const std::string& dataFile) {
  CopyResult r;
  std::error_code ec;
  if (!fs::exists(backup, ec)) {
    r.error = backup + " not found";
    return r;
  }
  auto check = checkStore(backup);
  if (!check.ok) {
    r.error = backup + " does not pass the check" +
              (check.problems.empty() ? std::string() : ": " + check.problems.front());
    return r;
  }
  if (fs::exists(dataFile, ec)) {
    // What the restore replaces is kept, in case it was the wrong backup.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    r.keptCopy = dataFile + ".before-restore-" + std::to_string(seconds);
    auto kept = backupDataFile(dataFile, r.keptCopy);
    if (!kept.done) {
      r.error = "cannot keep the current contents: " + kept.error;
      return r;
    }
  } else {
    auto folder = fs::path(dataFile).parent_path();
    if (!createPrivate(dataFile, folder.empty() ? std::string(".") : folder.string(), r.error))
      return r;
  }
  giveToOwnerOf(dataFile + ".lock", dataFile);
  Db from, to;
  if (!open(from, backup, SQLITE_OPEN_READONLY, r.error) ||
      !open(to, dataFile, SQLITE_OPEN_READWRITE, r.error) || !copy(from, to, r))
    return r;
  r.done = true;
  return r;
}

}  // namespace pobo::cloud
