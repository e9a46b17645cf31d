/*
 * Keeps a map of keys to texts in memory and mirrors it to one JSON file. get, set and erase take
 * mutex_ and then call loadLocked, which tries to read the file just once per object. get answers
 * from the map; set and erase change the map first and then have saveLocked rewrite the whole
 * file. Failures are logged, not returned to the caller.
 */
#include "platform/prefs/FileCredentialStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"

namespace pobo {
namespace {

std::string errnoText() {
  return std::strerror(errno);
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A signal arrived before a byte was written; done is unchanged, so the same range is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take less than asked: of 100 bytes it may accept 60, and the next pass sends the
    // other 40.
    done += static_cast<size_t>(n);
  }
  return true;
}

// The rename is only durable once the folder entry is on disk too.
void syncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a.json" gives ".", "/a.json" gives "/" and "/x/a.json" gives "/x".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string FileCredentialStore::defaultPath() {
  return dataFolder() + "/" + kFileName;
}

FileCredentialStore::FileCredentialStore(std::string path) : path_(std::move(path)) {}

std::string FileCredentialStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = values_.find(key);
  return it == values_.end() ? "" : it->second;
}

void FileCredentialStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  loadLocked();
  values_[key] = value;
  saveLocked();
}

void FileCredentialStore::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (values_.erase(key) != 0) saveLocked();
}

void FileCredentialStore::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      Log::info("Credential store opened (empty)");
    } else {
      Log::error("Credential store could not be read: " + path_ + " (" + errnoText() + ")");
    }
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Log::error("Credential store is not a regular file: " + path_);
    ::close(fd);
    return;
  }
  // The mask keeps the group and other bits: 0644 leaves 0044 and is tightened, 0600 leaves 0.
  if ((st.st_mode & 0077) != 0) {
    if (::fchmod(fd, 0600) == 0) {
      Log::info("Credential store permissions tightened to 0600");
    } else {
      Log::error("Credential store permissions could not be tightened (" + errnoText() + ")");
    }
  }
  std::string text;
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);

  // No exceptions: a parse error's message quotes the file, and the file holds secrets.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // An empty file is a parse error as well, so it is moved aside too, replacing an earlier
  // .corrupt file.
  if (doc.is_discarded() || !doc.is_object()) {
    std::rename(path_.c_str(), (path_ + ".corrupt").c_str());
    Log::error("Credential store unreadable, moved aside to " + path_ + ".corrupt");
    return;
  }
  for (auto& [key, value] : doc.items()) {
    if (value.is_string()) values_[key] = value.get<std::string>();
  }
  Log::info("Credential store opened");
}

void FileCredentialStore::saveLocked() {
  std::string data;
  try {
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [key, value] : values_) doc[key] = value;
    data = doc.dump();
  } catch (const nlohmann::json::exception&) {
    // Only invalid UTF-8 gets here; the message would quote the value.
    Log::error("Credential store not written: a value is not valid UTF-8");
    return;
  }
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string tmp = path_ + ".XXXXXX";
  // mkostemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT|O_EXCL, mode 0600
  if (fd < 0) {
    Log::error("Credential store could not be written: " + path_ + " (" + errnoText() + ")");
    return;
  }
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  // close comes first so that && cannot skip it after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  // Renaming only after a successful fsync means path_ names either the old content or the
  // complete new one.
  if (ok) ok = std::rename(name.data(), path_.c_str()) == 0;
  if (!ok) {
    Log::error("Credential store could not be written: " + path_ + " (" + errnoText() + ")");
    ::unlink(name.data());
    return;
  }
  syncFolderOf(path_);
}

}  // namespace pobo
