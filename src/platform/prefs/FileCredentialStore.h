#pragma once
// Secrets (tokens) by key in their own file, a JSON object of texts, readable only by the user:
// the file is written to a 0600 temporary file, fsync'd and renamed over the old one, and a
// file found with wider permissions is tightened to 0600 when read. Values are never logged.
// The file is read on first use. Thread-safe; one process owns the file at a time.
#include <map>
#include <mutex>
#include <string>

#include "platform/prefs/Prefs.h"

namespace pobo {

class FileCredentialStore : public CredentialStore {
 public:
  static constexpr const char* kFileName = "credentials.json";
  // dataFolder() + "/" + kFileName
  static std::string defaultPath();

  explicit FileCredentialStore(std::string path);

  std::string get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void erase(const std::string& key) override;

  const std::string& path() const { return path_; }

 private:
  void loadLocked();
  void saveLocked();

  std::string path_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, std::string> values_;
};

}  // namespace pobo
