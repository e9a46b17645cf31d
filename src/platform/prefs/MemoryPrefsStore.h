#pragma once
// In-memory stores: the defaults until the app sets real ones, and handy in tests.
// Same typing rules as the file store: a key holds one value, an int or a text; reading the
// other kind gives 0 or "". Thread-safe.
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "platform/prefs/Prefs.h"

namespace pobo {

class MemoryPrefsStore : public PrefsStore {
 public:
  int getInt(const std::string& key) override;
  void setInt(const std::string& key, int value) override;
  std::string getString(const std::string& key) override;
  void setString(const std::string& key, const std::string& value) override;
  bool hasKey(const std::string& key) override;
  void deleteKey(const std::string& key) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::variant<int, std::string>> values_;
};

class MemoryCredentialStore : public CredentialStore {
 public:
  std::string get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void erase(const std::string& key) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace pobo
