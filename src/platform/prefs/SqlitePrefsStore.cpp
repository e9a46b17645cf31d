/*
 * Stores preferences in one SQLite table through a single connection and five prepared statements.
 * The constructor runs openAt on the path, once more after moveAside if the file proved corrupt,
 * and on ":memory:" if the file cannot be used. After that each access method locks mutex_, checks
 * its statement for null, binds, steps and lets StmtUse reset it. Null statements mean that no
 * database opened: reads then give the empty defaults and writes do nothing.
 */
#include "platform/prefs/SqlitePrefsStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"

namespace pobo {
namespace {

constexpr int kBusyTimeoutMs = 5000;

bool isCorruption(int rc) {
  // Extended codes keep the primary code in the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff is 11,
  // SQLITE_CORRUPT.
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Runs a statement that returns at most one text row (pragmas); rc is SQLite's code.
int execForText(sqlite3* db, const char* sql, std::string& out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    // Copied before the finalize below, which frees SQLite's text.
    out = text ? reinterpret_cast<const char*>(text) : "";
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    // No row is a success too, and out keeps its former content.
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}

// Resets the statement on every way out so the next call starts clean.
struct StmtUse {
  sqlite3_stmt* stmt;
  ~StmtUse() {
    // A statement left on a row would keep its read transaction open. Reset alone keeps the
    // bindings, so they are cleared separately.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

std::string SqlitePrefsStore::defaultPath() {
  return dataFolder() + "/" + kFileName;
}

SqlitePrefsStore::SqlitePrefsStore(std::string path) : path_(std::move(path)) {
  std::string why;
  OpenResult result = openAt(path_, why);
  if (result == OpenResult::Corrupt) {
    // The connection must let go of the files before they are renamed, and the second openAt
    // starts from null handles.
    close();
    moveAside();
    Log::error("Prefs store unreadable (" + why + "), moved aside to " + path_ +
               ".corrupt; starting fresh");
    result = openAt(path_, why);
  }
  if (result == OpenResult::Ok) {
    persistent_ = true;
    Log::info("Prefs store opened: " + path_);
    return;
  }
  // SQLite can hand back a connection even when opening fails, so it is closed here before db_ is
  // reused.
  close();
  Log::error("Prefs store could not be opened at " + path_ + " (" + why +
             "); values last for this session only");
  if (openAt(":memory:", why) != OpenResult::Ok) {
    close();
    Log::error("Prefs store unavailable (" + why + ")");
  }
}

SqlitePrefsStore::~SqlitePrefsStore() {
  close();
}

SqlitePrefsStore::OpenResult SqlitePrefsStore::openAt(const std::string& file, std::string& why) {
  auto fail = [&](int rc) {
    // The connection's message is more specific but describes its latest error only; if the codes
    // differ, the general text for rc is used.
    why = db_ && sqlite3_errcode(db_) == rc ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return isCorruption(rc) ? OpenResult::Corrupt : OpenResult::Failed;
  };
  int rc =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);

  std::string text;
  if ((rc = execForText(db_, "PRAGMA journal_mode=WAL", text)) != SQLITE_OK) return fail(rc);
  if ((rc = execForText(db_, "PRAGMA synchronous=FULL", text)) != SQLITE_OK) return fail(rc);
  // A damaged page may only show when read; prefs are small, so check the whole file now.
  text.clear();
  if ((rc = execForText(db_, "PRAGMA quick_check", text)) != SQLITE_OK) return fail(rc);
  // Damage is reported as result rows, not as an error code, so SQLITE_OK is not enough; a sound
  // file answers "ok".
  if (text != "ok") {
    for (char& ch : text) {
      if (ch == '\n') ch = ' ';  // one log line
    }
    why = "quick_check: " + text.substr(0, 200);
    return OpenResult::Corrupt;
  }
  rc = sqlite3_exec(db_,
                    "CREATE TABLE IF NOT EXISTS prefs("
                    "key TEXT PRIMARY KEY NOT NULL, int_value INTEGER, text_value TEXT)",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);

  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } statements[] = {
      {&getStmt_, "SELECT int_value, text_value FROM prefs WHERE key = ?1"},
      {&setIntStmt_,
       "INSERT OR REPLACE INTO prefs(key, int_value, text_value) VALUES(?1, ?2, NULL)"},
      {&setTextStmt_,
       "INSERT OR REPLACE INTO prefs(key, int_value, text_value) VALUES(?1, NULL, ?2)"},
      {&hasStmt_, "SELECT 1 FROM prefs WHERE key = ?1"},
      {&deleteStmt_, "DELETE FROM prefs WHERE key = ?1"},
  };
  // Preparing resolves table and column names, so the table must exist by now.
  for (auto& s : statements) {
    rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
  }
  return OpenResult::Ok;
}

void SqlitePrefsStore::close() {
  for (sqlite3_stmt** s : {&getStmt_, &setIntStmt_, &setTextStmt_, &hasStmt_, &deleteStmt_}) {
    // Finalizing null does nothing, so this also works after openAt stopped halfway, and a second
    // close is harmless.
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// The WAL goes with the file it belongs to: replayed onto a fresh file it would corrupt it.
void SqlitePrefsStore::moveAside() {
  std::string aside = path_ + ".corrupt";
  std::rename(path_.c_str(), aside.c_str());
  // Cleared first because there may be no current WAL to replace it, and an older one would then
  // sit beside the newly moved file.
  std::remove((aside + "-wal").c_str());
  std::rename((path_ + "-wal").c_str(), (aside + "-wal").c_str());
  std::remove((path_ + "-shm").c_str());
}

int SqlitePrefsStore::getInt(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!getStmt_) return 0;
  StmtUse use{getStmt_};
  sqlite3_bind_text(getStmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(getStmt_) != SQLITE_ROW) return 0;
  // setString stores NULL in this column, so a key that holds a text ends here.
  if (sqlite3_column_type(getStmt_, 0) != SQLITE_INTEGER) return 0;
  sqlite3_int64 v = sqlite3_column_int64(getStmt_, 0);
  // The column is 64 bits wide; with a 32-bit int, a stored 3000000000 reads as 2147483647.
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

std::string SqlitePrefsStore::getString(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!getStmt_) return "";
  StmtUse use{getStmt_};
  sqlite3_bind_text(getStmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(getStmt_) != SQLITE_ROW) return "";
  if (sqlite3_column_type(getStmt_, 1) != SQLITE_TEXT) return "";
  const unsigned char* text = sqlite3_column_text(getStmt_, 1);
  // Taking the byte count keeps zero bytes inside the text, where a plain C string would end
  // early.
  int bytes = sqlite3_column_bytes(getStmt_, 1);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)) : "";
}

void SqlitePrefsStore::setInt(const std::string& key, int value) {
  std::lock_guard lock(mutex_);
  if (!setIntStmt_) return;
  // Parameter 2 is bound here because runWrite binds only the key and then steps at once.
  sqlite3_bind_int64(setIntStmt_, 2, value);
  runWrite(setIntStmt_, key);
}

void SqlitePrefsStore::setString(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (!setTextStmt_) return;
  sqlite3_bind_text(setTextStmt_, 2, value.data(), static_cast<int>(value.size()),
                    SQLITE_TRANSIENT);
  runWrite(setTextStmt_, key);
}

bool SqlitePrefsStore::hasKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!hasStmt_) return false;
  StmtUse use{hasStmt_};
  sqlite3_bind_text(hasStmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return sqlite3_step(hasStmt_) == SQLITE_ROW;
}

void SqlitePrefsStore::deleteKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!deleteStmt_) return;
  runWrite(deleteStmt_, key);
}

// Caller holds mutex_ and has bound every parameter but the key.
void SqlitePrefsStore::runWrite(sqlite3_stmt* stmt, const std::string& key) {
  StmtUse use{stmt};
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    // The message is read before use resets the statement on return; the key is logged, the value
    // is not.
    Log::error("Prefs write failed for key " + key + " (" + sqlite3_errmsg(db_) + ")");
  }
}

}  // namespace pobo
