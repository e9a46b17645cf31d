#pragma once
// The database tree in one SQLite file: one row per leaf, keyed by its storage path
// (Tree.h). Writes run in BEGIN IMMEDIATE transactions on one writer connection and return
// only after COMMIT, which syncs the WAL; reads run on a small pool of reader connections,
// each in its own snapshot. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/Sqlite.h"
#include "cloud/Tree.h"

namespace pobo::cloud {

class TreeStore {
 public:
  // Opens or creates `file`. When the file is new, `initial` (an object of top-level nodes)
  // is written in the same transaction that creates the tables. Throws SqliteError.
  TreeStore(const std::string& file, const Json& initial);
  ~TreeStore();
  TreeStore(const TreeStore&) = delete;
  TreeStore& operator=(const TreeStore&) = delete;

  // True when this open created the store.
  bool created() const { return created_; }

  class Reader {
   public:
    explicit Reader(Connection& c) : c_(c) {}
    // The node in stored form (objects, no arrays); null when missing.
    Json get(const Path& path);
    Connection& connection() { return c_; }

   protected:
    Connection& c_;
  };

  class Writer : public Reader {
   public:
    using Reader::Reader;
    // Replaces the node with `tree` (stored form from normalize(); null deletes).
    void set(const Path& path, const Json& tree);
  };

  // Runs fn(Reader&) in one read snapshot.
  template <class F>
  auto read(F&& fn) {
    Lease lease(*this);
    Transaction txn(*lease.conn, false);
    Reader r(*lease.conn);
    auto result = fn(r);
    txn.commit();
    return result;
  }

  // Runs fn(Writer&) in one write transaction, committed (and synced) when fn returns;
  // rolled back when it throws.
  template <class F>
  auto write(F&& fn) {
    std::lock_guard lock(writeMutex_);
    Transaction txn(*writer_, true);
    Writer w(*writer_);
    auto result = fn(w);
    txn.commit();
    return result;
  }

  // Runs PRAGMA integrity_check and returns its first line ("ok" when sound).
  std::string integrityCheck();

 private:
  struct Lease {
    explicit Lease(TreeStore& s);
    ~Lease();
    TreeStore& store;
    std::unique_ptr<Connection> conn;
  };

  std::string file_;
  bool created_ = false;
  std::mutex writeMutex_;
  std::unique_ptr<Connection> writer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace pobo::cloud
