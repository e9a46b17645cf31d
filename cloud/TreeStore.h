#pragma once
// The database tree in one SQLite file: one row per leaf, keyed by its storage path
// (Tree.h). Writes are group-committed: writers queue in arrival order, and whoever finds no
// commit running takes every write queued so far, applies them in that order in one
// BEGIN IMMEDIATE transaction (each in its own savepoint, so one refusal undoes only its own
// changes) and commits once, syncing the WAL; each writer returns only after the commit that
// holds its write. Reads run on a pool of reader connections, each in its own snapshot.
// Thread-safe.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cloud/ChildIndex.h"
#include "cloud/Query.h"
#include "cloud/Sqlite.h"
#include "cloud/Tree.h"

namespace pobo::cloud {

// The data file is damaged; what() names it and says how to recover.
class DamagedStore : public SqliteError {
 public:
  using SqliteError::SqliteError;
};

class TreeStore {
 public:
  // Opens or creates `file`, checking an existing one first (PRAGMA quick_check). When the
  // file is new, `initial` (an object of top-level nodes) is written in the same transaction
  // that creates the tables. Throws DamagedStore for a damaged file, else SqliteError.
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
    bool exists(const Path& path);
    // The keys of the node's children, without reading what is below them (one B-tree seek
    // per child).
    std::vector<std::string> childKeys(const Path& path);
    // The keys of the children of spec.at that `q` (ordered by spec.child) selects, in order,
    // read from the index alone.
    std::vector<std::string> indexed(const IndexSpec& spec, const Query& q);
    // The stored size of a node (bytes of paths and values below it).
    int64_t storedBytes(const Path& path);
    Connection& connection() { return c_; }

   protected:
    Connection& c_;
  };

  // One node replaced by a committed write: its path, its new stored form (null: deleted)
  // and which write of the commit made it (a multi-path update makes several in a row).
  struct Change {
    Path path;
    Json tree;
    size_t write = 0;
  };

  class Writer : public Reader {
   public:
    using Reader::Reader;
    // Keep what set() replaces in `changes`, as made by write number `write`.
    void record(std::vector<Change>* changes, size_t write) {
      changes_ = changes;
      write_ = write;
    }
    // Replaces the node with `tree` (stored form from normalize(); null deletes), keeping the
    // declared indexes in step.
    void set(const Path& path, const Json& tree);
    // Rebuilds one index from the tree.
    void rebuild(const IndexSpec& spec);

   private:
    void replace(const Path& path, const Json& tree);
    void refresh(const IndexSpec& spec, const std::string& key);
    void updateIndexes(const Path& path);
    std::vector<Change>* changes_ = nullptr;
    size_t write_ = 0;
  };

  // Runs after each commit that changed something, on the committing thread, in commit
  // order, before that commit's writers return; `after` reads the committed state. Must not
  // write to the store. Set it before the first write.
  using CommitObserver = std::function<void(const std::vector<Change>& changes, Reader& after)>;
  void setCommitObserver(CommitObserver fn) { observer_ = std::move(fn); }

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

  // Runs fn(Writer&) inside a write transaction and returns its result once that transaction
  // is committed (and synced); when fn throws, its own changes are undone and the exception
  // comes back to the caller. fn may run on another writer's thread.
  template <class F>
  auto write(F&& fn) {
    using R = std::invoke_result_t<F&, Writer&>;
    if constexpr (std::is_void_v<R>) {
      Job job{[&](Writer& w) { fn(w); }};
      submit(job);
    } else {
      std::optional<R> result;
      Job job{[&](Writer& w) { result.emplace(fn(w)); }};
      submit(job);
      return std::move(*result);
    }
  }

  // Commits so far (group commit: fewer than the writes when writers overlap).
  uint64_t commits() const { return commits_; }

  // Runs PRAGMA integrity_check and returns its first line ("ok" when sound).
  std::string integrityCheck();

 private:
  struct Job {
    std::function<void(Writer&)> run;
    std::exception_ptr error;
    bool done = false;
    // Woken alone: when its batch has committed, or when it is next to lead a batch.
    std::condition_variable wake;
  };
  void open(const Json& initial);
  DamagedStore damaged(int code, const std::string& detail) const;
  void submit(Job& job);
  void commitBatch(const std::vector<Job*>& batch);

  struct Lease {
    explicit Lease(TreeStore& s);
    ~Lease();
    TreeStore& store;
    std::unique_ptr<Connection> conn;
  };

  std::string file_;
  bool created_ = false;
  std::unique_ptr<Connection> writer_;
  std::mutex queueMutex_;
  std::deque<Job*> queue_;
  bool committing_ = false;
  std::atomic<uint64_t> commits_{0};
  CommitObserver observer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace pobo::cloud
