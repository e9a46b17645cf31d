/*
 * Resolves the folder for the game's files: an override from setDataFolder wins, else the
 * environment and then the account's home entry decide. dataFolder copies the override under its
 * mutex, trims and creates the path outside the lock, and returns it even when creation failed.
 */
#include "platform/prefs/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/log/Log.h"

namespace pobo {
namespace {

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}

std::string& overridePath() {
  static std::string path;
  return path;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

std::string defaultFolder() {
  // Relative XDG paths are invalid and must be ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/pobo";
  return homeFolder() + "/.local/share/pobo";
}

}  // namespace

bool createFolders(const std::string& path) {
  if (path.empty()) return false;
  // Each pass creates one prefix that stops before a slash or at the end: "/a/b" makes "/a", then
  // "/a/b".
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file too, so this check decides whether the path is a folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void setDataFolder(const std::string& path) {
  std::lock_guard lock(overrideMutex());
  overridePath() = path;
}

std::string dataFolder() {
  std::string path;
  {
    std::lock_guard lock(overrideMutex());
    path = overridePath();
  }
  if (path.empty()) path = defaultFolder();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!createFolders(path)) {
    Log::error("Data folder could not be created: " + path + " (" + std::strerror(errno) + ")");
  }
  return path;
}

}  // namespace pobo
