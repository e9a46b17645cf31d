#pragma once
// The key-value preferences store: integers and texts by key; an absent key reads 0 or "".
// Writes are durable when the call returns. Main thread (the store itself is thread-safe).
#include <memory>
#include <string>

namespace pobo {

class PrefsStore {
 public:
  virtual ~PrefsStore() = default;
  virtual int getInt(const std::string& key) = 0;
  virtual void setInt(const std::string& key, int value) = 0;
  virtual std::string getString(const std::string& key) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual bool hasKey(const std::string& key) = 0;
  virtual void deleteKey(const std::string& key) = 0;
  virtual void flush() {}
};

// The store game code uses (set by the app or a test; an in-memory one until then).
class Prefs {
 public:
  static PrefsStore& store();
  static void setStore(std::shared_ptr<PrefsStore> store);
  static int getInt(const std::string& key) { return store().getInt(key); }
  static void setInt(const std::string& key, int v) { store().setInt(key, v); }
  static std::string getString(const std::string& key) { return store().getString(key); }
  static void setString(const std::string& key, const std::string& v) { store().setString(key, v); }
  static bool hasKey(const std::string& key) { return store().hasKey(key); }
};

// A protected store for secrets (tokens): a separate file readable only by the user.
// Values are never logged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::string get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  virtual void erase(const std::string& key) = 0;
};

class Credentials {
 public:
  static CredentialStore& store();
  static void setStore(std::shared_ptr<CredentialStore> store);
};

}  // namespace pobo
