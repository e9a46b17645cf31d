#pragma once
// The tournament backend's storage interface: plain SQL with numbered parameters ($1, $2, ...)
// that SQLite and PostgreSQL both accept, so that another engine can stand behind it.
// Statement texts are constants of this folder; everything from outside travels in parameters.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pobo::cloud::backend {

using SqlValue = std::variant<std::nullptr_t, int64_t, std::string>;
using SqlParams = std::vector<SqlValue>;

struct SqlRow {
  std::vector<SqlValue> values;
  bool isNull(size_t column) const;
  int64_t integer(size_t column) const;   // null reads 0
  std::string text(size_t column) const;  // null reads ""
};

// A storage failure (the request fails; nothing of its transaction was kept).
// `busy`: the store was locked by another writer for too long; the caller may try again.
class SqlError : public std::runtime_error {
 public:
  SqlError(const std::string& what, bool busy) : std::runtime_error(what), busy_(busy) {}
  bool busy() const { return busy_; }

 private:
  bool busy_;
};

// The statements of one transaction. Used by one thread, only inside SqlDatabase::transaction.
class SqlTransaction {
 public:
  virtual ~SqlTransaction() = default;
  // Runs a statement without rows; returns the number of rows it changed.
  virtual int64_t exec(const char* sql, const SqlParams& params = {}) = 0;
  virtual std::vector<SqlRow> query(const char* sql, const SqlParams& params = {}) = 0;
};

class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  // Runs fn in one write transaction, committed durably when fn returns and rolled back when
  // it throws (the exception is passed on). Thread-safe; transactions do not interleave.
  virtual void transaction(const std::function<void(SqlTransaction&)>& fn) = 0;
  // Runs fn in one read-only snapshot; reads may run alongside each other and a write.
  virtual void read(const std::function<void(SqlTransaction&)>& fn) = 0;
};

}  // namespace pobo::cloud::backend
