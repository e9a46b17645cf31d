/*
 * Runs the backend's SQL on SQLite. A caller's function gets a connection between BEGIN and
 * COMMIT, and each of its statements is compiled once per connection, bound to its numbered values
 * and stepped to the end. Writers share one connection under a mutex; a reader borrows one from a
 * pool and gives it back afterwards, even when its function throws. SQLite errors leave as
 * SqlError, with lock conflicts marked busy.
 */
#include "cloud/backend/SqliteDatabase.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace pobo::cloud::backend {

bool SqlRow::isNull(size_t column) const {
  return column >= values.size() || std::holds_alternative<std::nullptr_t>(values[column]);
}

// Text is not parsed: a column holding the text "12" reads 0 here.
int64_t SqlRow::integer(size_t column) const {
  if (column >= values.size()) return 0;
  if (const auto* v = std::get_if<int64_t>(&values[column])) return *v;
  return 0;
}

std::string SqlRow::text(size_t column) const {
  if (column >= values.size()) return "";
  if (const auto* v = std::get_if<std::string>(&values[column])) return *v;
  if (const auto* v = std::get_if<int64_t>(&values[column])) return std::to_string(*v);
  return "";
}

namespace {

[[noreturn]] void fail(sqlite3* db, int code, const std::string& what) {
  // The low byte of an extended code is its primary code, so SQLITE_BUSY_SNAPSHOT (517) also
  // counts as SQLITE_BUSY (5).
  int base = code & 0xff;
  throw SqlError(what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)),
                 base == SQLITE_BUSY || base == SQLITE_LOCKED);
}

}  // namespace

// One connection and its compiled statements. It is opened without SQLite's own mutex, so its
// owner must let only one thread at a time use it.
struct SqliteDatabase::Impl : SqlTransaction {
  sqlite3* db = nullptr;
  // Statement texts are constants, so their addresses name them.
  std::unordered_map<const char*, sqlite3_stmt*> cache;

  ~Impl() override {
    for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }

  void run(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
      std::string text = error ? error : sqlite3_errstr(rc);
      sqlite3_free(error);
      throw SqlError(std::string(sql) + ": " + text,
                     (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED);
    }
  }

  // Returns the statement bound and ready to step. The cache compares addresses, not texts, so a
  // text in a reused buffer would find the statement compiled for the earlier text.
  sqlite3_stmt* prepared(const char* sql, const SqlParams& params) {
    auto it = cache.find(sql);
    sqlite3_stmt* stmt = nullptr;
    if (it == cache.end()) {
      int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) fail(db, rc, "prepare");
      cache.emplace(sql, stmt);
    } else {
      stmt = it->second;
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    // Numbered parameters: "$1" is the first value; SQLite treats each as a named parameter.
    int count = sqlite3_bind_parameter_count(stmt);
    // The loop follows SQLite's slots, not params: in "b=$2 AND a=$1" slot 1 is named $2 and takes
    // params[1]. A number used twice has one slot, and surplus values are ignored.
    for (int i = 1; i <= count; ++i) {
      const char* name = sqlite3_bind_parameter_name(stmt, i);
      if (!name || name[0] != '$') throw SqlError("parameters are written $1, $2, ...", false);
      size_t n = std::strtoul(name + 1, nullptr, 10);
      if (n < 1 || n > params.size())
        throw SqlError("no value for parameter " + std::string(name), false);
      const SqlValue& v = params[n - 1];
      int rc = SQLITE_OK;
      if (const auto* x = std::get_if<int64_t>(&v))
        rc = sqlite3_bind_int64(stmt, i, *x);
      else if (const auto* s = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text(stmt, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else
        rc = sqlite3_bind_null(stmt, i);
      if (rc != SQLITE_OK) fail(db, rc, "bind");
    }
    return stmt;
  }

  int64_t exec(const char* sql, const SqlParams& params) override {
    sqlite3_stmt* stmt = prepared(sql, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // Reset before the check, so that a failed statement does not stay active in the cache.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) fail(db, rc, "step");
    // Only INSERT, UPDATE and DELETE set this count; after another kind of statement it is still
    // that of an earlier one.
    return sqlite3_changes64(db);
  }

  std::vector<SqlRow> query(const char* sql, const SqlParams& params) override {
    sqlite3_stmt* stmt = prepared(sql, params);
    std::vector<SqlRow> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      SqlRow row;
      int columns = sqlite3_column_count(stmt);
      row.values.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            row.values.emplace_back(nullptr);
            break;
          // SqlValue has no fractional type, so a float loses its fraction: 2.9 becomes 2.
          case SQLITE_INTEGER:
          case SQLITE_FLOAT:
            row.values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
            break;
          default: {
            // The text is fetched before its size because the fetch may convert the value; the
            // explicit size keeps embedded zero bytes.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.values.emplace_back(
                std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) fail(db, rc, "step");
    return rows;
  }
};

std::unique_ptr<SqliteDatabase::Impl> SqliteDatabase::open(bool readOnly) const {
  auto impl = std::make_unique<Impl>();
  int rc =
      sqlite3_open_v2(file_.c_str(), &impl->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) fail(impl->db, rc, "open " + file_);
  sqlite3_busy_timeout(impl->db, 10000);
  if (readOnly) {
    impl->run("PRAGMA query_only=1");
  } else {
    impl->run("PRAGMA journal_mode=WAL");
    impl->run("PRAGMA synchronous=FULL");
  }
  return impl;
}

SqliteDatabase::SqliteDatabase(const std::string& file) : file_(file), impl_(open(false)) {}

SqliteDatabase::~SqliteDatabase() = default;

void SqliteDatabase::transaction(const std::function<void(SqlTransaction&)>& fn) {
  std::lock_guard lock(mutex_);
  // Outside the try, since a failed BEGIN leaves nothing to roll back. fn must not call
  // transaction again: the mutex is not recursive.
  impl_->run("BEGIN IMMEDIATE");
  try {
    fn(*impl_);
    impl_->run("COMMIT");
  } catch (...) {
    // Called directly rather than through run, so that a failing rollback cannot replace the
    // exception being passed on.
    sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteDatabase::read(const std::function<void(SqlTransaction&)>& fn) {
  std::unique_ptr<Impl> reader;
  {
    // The lock covers only the pool, not fn, so the pool grows to the largest number of reads that
    // ran at once.
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      reader = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!reader) reader = open(true);
  reader->run("BEGIN");
  try {
    fn(*reader);
    reader->run("COMMIT");
  } catch (...) {
    sqlite3_exec(reader->db, "ROLLBACK", nullptr, nullptr, nullptr);
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(reader));
    throw;
  }
  std::lock_guard lock(poolMutex_);
  idle_.push_back(std::move(reader));
}

}  // namespace pobo::cloud::backend
