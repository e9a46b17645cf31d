#pragma once
// The preferences store on disk: one SQLite file, WAL journal, synchronous=FULL.
// A write is committed (and fsync'd) before setInt/setString/deleteKey return, so it survives
// a process kill and a power loss alike; prefs are written rarely, so the fsync is cheap.
// A key holds one value: setInt replaces a text and setString replaces an int; reading the
// other kind gives 0 or "". Keys are bound as parameters, never spliced into SQL.
// Never throws: an unreadable or corrupt file is logged, moved aside to "<path>.corrupt" and
// replaced by a fresh one; if even that fails the store lives in memory for the session.
// Thread-safe (one connection behind a mutex).
#include <mutex>
#include <string>

#include "platform/prefs/Prefs.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pobo {

class SqlitePrefsStore : public PrefsStore {
 public:
  static constexpr const char* kFileName = "prefs.sqlite";
  // dataFolder() + "/" + kFileName
  static std::string defaultPath();

  explicit SqlitePrefsStore(std::string path);
  ~SqlitePrefsStore() override;
  SqlitePrefsStore(const SqlitePrefsStore&) = delete;
  SqlitePrefsStore& operator=(const SqlitePrefsStore&) = delete;

  int getInt(const std::string& key) override;
  void setInt(const std::string& key, int value) override;
  std::string getString(const std::string& key) override;
  void setString(const std::string& key, const std::string& value) override;
  bool hasKey(const std::string& key) override;
  void deleteKey(const std::string& key) override;

  const std::string& path() const { return path_; }
  // False when the file could not be used and values only last for this session.
  bool persistent() const { return persistent_; }

 private:
  enum class OpenResult { Ok, Corrupt, Failed };
  OpenResult openAt(const std::string& file, std::string& why);
  void close();
  void moveAside();
  void runWrite(sqlite3_stmt* stmt, const std::string& key);

  std::string path_;
  bool persistent_ = false;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* getStmt_ = nullptr;
  sqlite3_stmt* setIntStmt_ = nullptr;
  sqlite3_stmt* setTextStmt_ = nullptr;
  sqlite3_stmt* hasStmt_ = nullptr;
  sqlite3_stmt* deleteStmt_ = nullptr;
};

}  // namespace pobo
