#pragma once
// SqlDatabase on a SQLite file (the local cloud's own file: the backend keeps to tables of
// its own), in WAL mode with full sync. Write transactions run on one connection and take the
// write lock at BEGIN, so they run one after the other; reads run on a pool of read-only
// connections, each in its own snapshot. Throws SqlError.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

class SqliteDatabase : public SqlDatabase {
 public:
  explicit SqliteDatabase(const std::string& file);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void transaction(const std::function<void(SqlTransaction&)>& fn) override;
  void read(const std::function<void(SqlTransaction&)>& fn) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> open(bool readOnly) const;
  std::string file_;
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Impl>> idle_;
};

}  // namespace pobo::cloud::backend
