#pragma once
// SqlDatabase on a SQLite file (the local cloud's own file: the backend keeps to tables of
// its own). One connection in WAL mode with full sync; transactions take the write lock at
// BEGIN, so concurrent requests run one after the other. Throws SqlError.
#include <memory>
#include <mutex>
#include <string>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

class SqliteDatabase : public SqlDatabase {
 public:
  explicit SqliteDatabase(const std::string& file);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void transaction(const std::function<void(SqlTransaction&)>& fn) override;

 private:
  struct Impl;
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pobo::cloud::backend
