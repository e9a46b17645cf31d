/*
 * Wraps SQLite calls so that failures become SqliteError and handles are released by destructors.
 * A Connection owns the database handle and a cache of compiled statements; prepare hands out a
 * Statement that only borrows its handle. Callers bind, step through the rows and read columns
 * before the next step. A Transaction runs its BEGIN, COMMIT and ROLLBACK through the same cache.
 */
#include "cloud/Sqlite.h"

#include <sqlite3.h>

#include <mutex>

namespace pobo::cloud {

// Owns the compiled statement, which Statement itself never finalizes.
struct Connection::Cached {
  sqlite3_stmt* raw = nullptr;
  std::unique_ptr<Statement> stmt;
  ~Cached() { sqlite3_finalize(raw); }
};

namespace {
[[noreturn]] void fail(sqlite3* db, int code, const char* where) {
  throw SqliteError(code,
                    std::string(where) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}
}  // namespace

Statement& Statement::bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be passed.
  int rc =
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Statement& Statement::bindColumn(int index, const Statement& from, int column) {
  // Copies the value with its storage class, NULL included. `from` must be on a row and may belong
  // to another connection.
  int rc = sqlite3_bind_value(stmt_, index, sqlite3_column_value(from.stmt_, column));
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int column) const {
  // Ask for the text before its size: the first call may convert the value, and the size must be
  // that of the converted text. NULL gives an empty string; isNull tells them apart.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::reset() {
  // sqlite3_reset keeps the bindings, so they are cleared separately. Its return code only repeats
  // the error of the last step.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Connection::Connection(const std::string& file, bool create, bool readOnly) {
  // The memory statistics take a process-wide mutex on every allocation; nothing reads them.
  static std::once_flag quiet;
  // SQLite accepts this setting only before it is initialised, hence ahead of the first open.
  std::call_once(quiet, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
              (create && !readOnly ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle to close, and the message must be copied before that.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(rc, "open: " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 10000);
  // Switching the journal mode can write to the file, so a read-only connection stops here.
  if (readOnly) return;
  exec("PRAGMA journal_mode=WAL");
  // FULL: the WAL is synced at every commit, so an answered write survives a power cut too.
  exec("PRAGMA synchronous=FULL");
  exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection() {
  // sqlite3_close refuses to close while statements are not finalized, so the cache goes first.
  cache_.clear();
  sqlite3_close(db_);
}

Statement& Connection::prepare(const char* sql) {
  // The cache compares the pointer, not the text, so `sql` must be a constant that lives as long
  // as the connection. Asking for the same SQL again resets the statement handed out before,
  // ending any loop over its rows.
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto cached = std::make_unique<Cached>();
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached->raw, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "prepare");
    cached->stmt = std::make_unique<Statement>(db_, cached->raw);
    it = cache_.emplace(sql, std::move(cached)).first;
  }
  it->second->stmt->reset();
  return *it->second->stmt;
}

void Connection::exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw SqliteError(rc, std::string("exec: ") + msg);
  }
}

Transaction::Transaction(Connection& c, bool write) : c_(c) {
  // Cached statements: these run for every request, parsing them each time shows.
  if (write)
    c_.prepare("BEGIN IMMEDIATE").run();
  else
    c_.prepare("BEGIN").run();
}

Transaction::~Transaction() {
  if (open_) {
    try {
      c_.prepare("ROLLBACK").run();
    } catch (const SqliteError&) {
      // Nothing more to do: the connection already rolled back on its own.
    }
  }
}

void Transaction::commit() {
  c_.prepare("COMMIT").run();
  // Reached only when COMMIT succeeded; if it throws, the destructor rolls back.
  open_ = false;
}

}  // namespace pobo::cloud
