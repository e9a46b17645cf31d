#pragma once
// Thin RAII layer over one SQLite connection. Every value from outside goes in through bound
// parameters of prepared statements; SQL text is always a constant of this folder.
// A connection is used by one thread at a time (its owner serialises access).
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace pobo::cloud {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  // Binds column `column` of the current row of `from`, whatever its type.
  Statement& bindColumn(int index, const Statement& from, int column);
  // Next row: true while there is one. Throws on error.
  bool step();
  // Runs to completion (statements without rows).
  void run();
  std::string text(int column) const;
  int64_t integer(int column) const;
  bool isNull(int column) const;
  // Clears bindings and rewinds, ready for reuse.
  void reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens (creating when asked) the file; WAL journal, full sync, a busy time-out.
  // `readOnly` opens it as it is, changing nothing (checking and salvaging a damaged file).
  Connection(const std::string& file, bool create, bool readOnly = false);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A cached prepared statement for constant SQL text, reset and ready to bind.
  Statement& prepare(const char* sql);
  void exec(const char* sql);  // constant SQL only, no parameters

 private:
  struct Cached;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<Cached>> cache_;
};

// Runs fn inside BEGIN [IMMEDIATE] ... COMMIT; rolls back when fn throws or returns false.
class Transaction {
 public:
  Transaction(Connection& c, bool write);
  ~Transaction();
  void commit();

 private:
  Connection& c_;
  bool open_ = true;
};

}  // namespace pobo::cloud
