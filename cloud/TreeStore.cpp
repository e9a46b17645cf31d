/*
 * Keeps the tree in SQLite, one row per leaf, with a second table of sort values for the declared
 * indexes. Writers queue their jobs in submit, where one waiting thread at a time commits a batch
 * for the others through the single writer connection. Inside a batch, Writer changes the leaf
 * rows first and then the index entries read from them, all in one transaction. Readers take their
 * own connections from a pool, so they do not stand in the writers' queue.
 */
#include "cloud/TreeStore.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cloud/Metrics.h"

namespace pobo::cloud {
namespace {

// As many as the server's workers, so that overlapping reads never open new connections.
constexpr size_t kIdleReaders = 64;
// One commit holds the writer for at most this many writes; the rest go in the next.
constexpr size_t kMaxBatch = 256;

// Leaves are scalar JSON texts written by flatten(); the common forms skip the full parser.
Json parseLeaf(const std::string& text) {
  // Without a backslash nothing in the text is escaped, so the characters between the quotes are
  // the value itself.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
      text.find_first_of("\\", 1) == std::string::npos)
    return text.substr(1, text.size() - 2);
  // At most 18 characters always fit an int64. Text such as "1-2" passes this filter, but
  // from_chars stops early and the full parser decides.
  if (!text.empty() && text.size() < 19 &&
      text.find_first_not_of("-0123456789") == std::string::npos) {
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return v;
  }
  if (text == "true") return true;
  if (text == "false") return false;
  return Json::parse(text);
}

// Builds the missing parents on the way down: "a/b" with 1 turns a null root into {"a": {"b": 1}}.
// `rel` has no leading slash.
void insertPath(Json& root, std::string_view rel, Json value) {
  Json* at = &root;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    std::string key(rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start));
    if (!at->is_object()) *at = Json::object();
    if (slash == std::string_view::npos) {
      (*at)[key] = std::move(value);
      return;
    }
    at = &(*at)[key];
    start = slash + 1;
  }
}

}  // namespace

TreeStore::TreeStore(const std::string& file, const Json& initial) : file_(file) {
  try {
    open(initial);
  } catch (const DamagedStore&) {
    throw;
  } catch (const SqliteError& e) {
    // Extended SQLite codes carry the primary code in the low byte: 267 & 0xff is 11, so every
    // kind of corruption is recognised.
    int base = e.code() & 0xff;
    if (base != 11 && base != 26) throw;  // SQLITE_CORRUPT, SQLITE_NOTADB
    throw damaged(e.code(), e.what());
  }
}

DamagedStore TreeStore::damaged(int code, const std::string& detail) const {
  return DamagedStore(code, file_ + " is damaged (" + detail +
                                "); stop every server on it and run: pobo-cloud --data " + file_ +
                                " check --repair (the damaged file is kept)");
}

void TreeStore::open(const Json& initial) {
  writer_ = std::make_unique<Connection>(file_, true);
  {
    // The argument 1 stops at the first problem; a sound file answers with the single row "ok".
    // This runs before the first write to the file.
    auto& check = writer_->prepare("PRAGMA quick_check(1)");
    std::string first = check.step() ? check.text(0) : "no answer";
    check.reset();
    if (first != "ok") throw damaged(11, first);
  }
  // Tables, index builds, the initial tree and the markers in meta share one transaction, so a
  // start cut short leaves no marker without the data it vouches for.
  Transaction txn(*writer_, true);
  writer_->exec(
      "CREATE TABLE IF NOT EXISTS nodes(path TEXT PRIMARY KEY, value TEXT NOT NULL) "
      "WITHOUT ROWID");
  writer_->exec(
      "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
  writer_->exec(
      "CREATE TABLE IF NOT EXISTS child_index(idx TEXT NOT NULL, key TEXT NOT NULL, "
      "rank INTEGER NOT NULL, num REAL NOT NULL, str TEXT NOT NULL, keyclass INTEGER NOT NULL, "
      "keynum INTEGER NOT NULL, PRIMARY KEY(idx, key)) WITHOUT ROWID");
  // The columns match the ORDER BY in Reader::indexed, so a limited query can read entries in
  // order and stop early. Change both together.
  writer_->exec(
      "CREATE INDEX IF NOT EXISTS child_index_order "
      "ON child_index(idx, rank, num, str, keyclass, keynum, key)");
  auto& has = writer_->prepare("SELECT value FROM meta WHERE key = 'created'");
  created_ = !has.step();
  has.reset();
  // Indexes declared since the file was made are built now, once.
  for (const auto& spec : declaredIndexes()) {
    auto& built = writer_->prepare("SELECT 1 FROM meta WHERE key = ?1");
    built.bind(1, "index " + spec.name());
    bool done = built.step();
    built.reset();
    if (done) continue;
    Writer(*writer_).rebuild(spec);
    writer_->prepare("INSERT INTO meta(key, value) VALUES(?1, '1')")
        .bind(1, "index " + spec.name())
        .run();
  }
  if (created_) {
    writer_->prepare("INSERT INTO meta(key, value) VALUES('created', '1')").run();
    // Runs after the index builds, because set then keeps the entries current itself. The time is
    // passed as 0 and there is no current value, so a "timestamp" here becomes 0.
    Writer w(*writer_);
    if (initial.is_object())
      for (auto it = initial.begin(); it != initial.end(); ++it)
        w.set({it.key()}, normalize(it.value(), nullptr, 0, 1));
  }
  txn.commit();
}

TreeStore::~TreeStore() = default;

// Blocks until the job is committed or has failed, which keeps the queued pointer valid. The first
// thread to find no commit running takes up to 256 jobs from the front; with 300 queued, 44 wait
// for the next round, possibly the caller's own, hence the loop. A job or the observer must not
// call submit itself: it would wait for the batch it is part of.
void TreeStore::submit(Job& job) {
  std::unique_lock lock(queueMutex_);
  queue_.push_back(&job);
  while (!job.done) {
    if (committing_) {
      job.wake.wait(lock);
      continue;
    }
    committing_ = true;
    std::vector<Job*> batch;
    while (!queue_.empty() && batch.size() < kMaxBatch) {
      batch.push_back(queue_.front());
      queue_.pop_front();
    }
    // The lock is released during the commit so that new writers can queue up and form the next
    // batch.
    lock.unlock();
    commitBatch(batch);
    lock.lock();
    committing_ = false;
    // Each writer of the batch is woken by itself, and the first one still queued takes the
    // next batch: no waiter wakes only to wait again.
    for (Job* j : batch) {
      // Done and notified under the lock: the waiter needs that lock to return, so its Job and the
      // condition variable inside still exist during the notify.
      j->done = true;
      if (j != &job) j->wake.notify_one();
    }
    // Hands over the leading role. Those still queued went to sleep while committing_ was set, and
    // without this call they might never wake.
    if (!queue_.empty()) queue_.front()->wake.notify_one();
  }
  if (job.error) std::rethrow_exception(job.error);
}

// Runs the jobs in queue order in one transaction, so a later job sees the writes of earlier ones.
// Failures end up in each job's error instead of being thrown, which lets submit always clear
// committing_.
void TreeStore::commitBatch(const std::vector<Job*>& batch) {
  Connection& c = *writer_;
  try {
    Transaction txn(c, true);
    Writer w(c);
    std::vector<Change> changes;
    for (size_t i = 0; i < batch.size(); ++i) {
      Job* j = batch[i];
      // Remembers where this job's changes begin: if 3 were recorded and the job adds 2 before
      // throwing, the list is cut back to 3 and the observer never hears of the undone ones.
      const size_t kept = changes.size();
      if (observer_) w.record(&changes, i);
      c.prepare("SAVEPOINT one").run();
      try {
        j->run(w);
      } catch (...) {
        j->error = std::current_exception();
        c.prepare("ROLLBACK TO one").run();
        changes.resize(kept);
      }
      // Needed on both paths, since ROLLBACK TO undoes the work but leaves the savepoint open.
      c.prepare("RELEASE one").run();
    }
    w.record(nullptr, 0);
    txn.commit();
    ++commits_;
    Metrics::process().commit(batch.size());
    if (observer_ && !changes.empty()) {
      try {
        // Reads through the writer connection before the next batch can start, so the observer
        // sees the state this batch left. A slow observer therefore holds up all writers.
        Reader after(c);
        observer_(changes, after);
      } catch (...) {
        // The writes are committed; a failing observer must not report them as failed.
      }
    }
  } catch (...) {
    // Nothing of this batch was committed: every write in it fails, refusals too (they may
    // have seen an earlier write of the batch).
    auto e = std::current_exception();
    for (Job* j : batch) j->error = e;
  }
}

TreeStore::Lease::Lease(TreeStore& s) : store(s) {
  {
    std::lock_guard lock(s.poolMutex_);
    if (!s.idle_.empty()) {
      conn = std::move(s.idle_.back());
      s.idle_.pop_back();
    }
  }
  // Opened outside the pool lock, so a slow open does not hold up other readers.
  if (!conn) conn = std::make_unique<Connection>(s.file_, false);
}

TreeStore::Lease::~Lease() {
  std::lock_guard lock(store.poolMutex_);
  // Beyond the limit the connection is not kept and closes with the lease.
  if (store.idle_.size() < kIdleReaders) store.idle_.push_back(std::move(conn));
}

// A path holds either one leaf row or rows below it, never both; replace keeps it so. That is why
// a leaf found first is the whole answer. With neither, the result stays null.
Json TreeStore::Reader::get(const Path& path) {
  std::string p = encodePath(path);
  auto& leaf = c_.prepare("SELECT value FROM nodes WHERE path = ?1");
  leaf.bind(1, p);
  if (leaf.step()) {
    Json v = parseLeaf(leaf.text(0));
    leaf.reset();
    return v;
  }
  leaf.reset();
  auto& range = c_.prepare("SELECT path, value FROM nodes WHERE path >= ?1 AND path < ?2");
  // '0' is the byte right after '/', so the range covers exactly the descendants: for "/a/b" it
  // takes in "/a/b/c" but not "/a/bc".
  range.bind(1, p + "/").bind(2, p + "0");
  Json out;
  while (range.step()) {
    std::string row = range.text(0);
    insertPath(out, std::string_view(row).substr(p.size() + 1), parseLeaf(range.text(1)));
  }
  range.reset();
  return out;
}

bool TreeStore::Reader::exists(const Path& path) {
  std::string p = encodePath(path);
  auto& leaf = c_.prepare("SELECT 1 FROM nodes WHERE path = ?1");
  bool found = leaf.bind(1, p).step();
  leaf.reset();
  if (found) return true;
  auto& below = c_.prepare("SELECT 1 FROM nodes WHERE path >= ?1 AND path < ?2 LIMIT 1");
  found = below.bind(1, p + "/").bind(2, p + "0").step();
  below.reset();
  return found;
}

// Costs one seek per child, however large the subtrees are. Keys come back in storage order, where
// "10" precedes "9".
std::vector<std::string> TreeStore::Reader::childKeys(const Path& path) {
  // A child is either one leaf row "P/K" or the rows "P/K/..." all together in [P/K/, P/K0):
  // after a leaf the next seek starts past it, after a parent past its whole range.
  const std::string p = encodePath(path);
  const std::string end = p + "0";
  std::vector<std::string> keys;
  std::string bound = p + "/";
  bool inclusive = true;
  while (true) {
    auto& next = inclusive
                     ? c_.prepare("SELECT path FROM nodes WHERE path >= ?1 AND path < ?2 LIMIT 1")
                     : c_.prepare("SELECT path FROM nodes WHERE path > ?1 AND path < ?2 LIMIT 1");
    next.bind(1, bound).bind(2, end);
    if (!next.step()) {
      next.reset();
      break;
    }
    std::string row = next.text(0);
    next.reset();
    std::string rest = row.substr(p.size() + 1);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
      keys.push_back(rest);
      bound = row;
      inclusive = false;
    } else {
      keys.push_back(rest.substr(0, slash));
      // With "/a/b/x" found under "/a", the next seek starts at "/a/b0". It must be inclusive,
      // because "b0" may itself be a child.
      bound = p + "/" + keys.back() + "0";
      inclusive = true;
    }
  }
  return keys;
}

namespace {

// The sort columns of an index entry, in the value order of queries (Query.h).
struct SortValue {
  int64_t rank = 0;
  double num = 0;
  std::string str;
};

// Ranks order the types: null 0, false 1, true 2, numbers 3, strings 4, objects 5. A missing value
// is indexed as null.
SortValue sortValue(const Json& v) {
  SortValue s;
  if (v.is_null()) return s;
  if (v.is_boolean()) {
    s.rank = v.get<bool>() ? 2 : 1;
  } else if (v.is_number()) {
    s.rank = 3;
    s.num = v.get<double>();
  } else if (v.is_string()) {
    s.rank = 4;
    s.str = v.get<std::string>();
  } else {
    s.rank = 5;
  }
  return s;
}

// Key order for ties: 32-bit integer keys first, numerically, then the rest as text.
std::pair<int64_t, int64_t> keyOrder(const std::string& key) {
  // "9" gives {0, 9} and "10" gives {0, 10}, so 9 comes first; "a" gives {1, 0} and follows both.
  auto n = int32Key(key);
  return n ? std::pair<int64_t, int64_t>{0, *n} : std::pair<int64_t, int64_t>{1, 0};
}

}  // namespace

// The defaults lie outside all real entries, with ranks running from 0 to 5. startAt 5 alone makes
// the low bound (3, 5, "") and keeps the high one, which selects numbers from 5 up, then strings
// and objects.
std::vector<std::string> TreeStore::Reader::indexed(const IndexSpec& spec, const Query& q) {
  // Each constraint is a bound on (rank, num, str); keys break ties.
  SortValue low{0, -std::numeric_limits<double>::infinity(), ""};
  SortValue high{6, 0, ""};
  if (q.equalTo) low = high = sortValue(*q.equalTo);
  if (q.startAt) low = sortValue(*q.startAt);
  if (q.endAt) high = sortValue(*q.endAt);
  const bool last = q.limitToLast.has_value();
  const int64_t limit = q.limitToFirst ? *q.limitToFirst : (last ? *q.limitToLast : -1);
  // Constant SQL per direction; a negative LIMIT means none.
  auto& st = last ? c_.prepare(
                        "SELECT key FROM child_index WHERE idx = ?1 "
                        "AND (rank, num, str) >= (?2, ?3, ?4) AND (rank, num, str) <= (?5, ?6, ?7) "
                        "ORDER BY rank DESC, num DESC, str DESC, keyclass DESC, keynum DESC, "
                        "key DESC LIMIT ?8")
                  : c_.prepare(
                        "SELECT key FROM child_index WHERE idx = ?1 "
                        "AND (rank, num, str) >= (?2, ?3, ?4) AND (rank, num, str) <= (?5, ?6, ?7) "
                        "ORDER BY rank, num, str, keyclass, keynum, key LIMIT ?8");
  st.bind(1, spec.name());
  st.bind(2, low.rank).bind(3, low.num).bind(4, low.str);
  st.bind(5, high.rank).bind(6, high.num);
  st.bind(7, high.str);
  st.bind(8, limit);
  std::vector<std::string> keys;
  while (st.step()) keys.push_back(st.text(0));
  st.reset();
  // The last entries were read backwards so that LIMIT keeps the right ones; with a, b, c and a
  // limit of 2, c, b is turned into b, c.
  if (last) std::reverse(keys.begin(), keys.end());
  return keys;
}

// Adds up path and value lengths of the leaf at `path` and the rows below it. SUM over no rows is
// NULL, which COALESCE turns into 0.
int64_t TreeStore::Reader::storedBytes(const Path& path) {
  std::string p = encodePath(path);
  auto& st = c_.prepare(
      "SELECT COALESCE(SUM(length(path) + length(value)), 0) FROM nodes "
      "WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
  st.bind(1, p).bind(2, p + "/").bind(3, p + "0");
  int64_t n = st.step() ? st.integer(0) : 0;
  st.reset();
  return n;
}

// Reads the child as it is now, so the node rows must already be changed. With `at` /items,
// `child` price and key k1, the sort value comes from /items/k1/price.
void TreeStore::Writer::refresh(const IndexSpec& spec, const std::string& key) {
  Path child = spec.at;
  child.push_back(key);
  if (!exists(child)) {
    c_.prepare("DELETE FROM child_index WHERE idx = ?1 AND key = ?2")
        .bind(1, spec.name())
        .bind(2, key)
        .run();
    return;
  }
  Path by = child;
  by.insert(by.end(), spec.child.begin(), spec.child.end());
  SortValue v = sortValue(get(by));
  auto [keyclass, keynum] = keyOrder(key);
  c_.prepare(
        "INSERT OR REPLACE INTO child_index(idx, key, rank, num, str, keyclass, keynum) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(1, spec.name())
      .bind(2, key)
      .bind(3, v.rank)
      .bind(4, v.num)
      .bind(5, v.str)
      .bind(6, keyclass)
      .bind(7, keynum)
      .run();
}

void TreeStore::Writer::rebuild(const IndexSpec& spec) {
  c_.prepare("DELETE FROM child_index WHERE idx = ?1").bind(1, spec.name()).run();
  for (const auto& key : childKeys(spec.at)) refresh(spec, key);
}

void TreeStore::Writer::updateIndexes(const Path& path) {
  for (const auto& spec : declaredIndexes()) {
    if (isPrefix(path, spec.at))
      rebuild(spec);  // at or above the indexed node: every entry may have changed
    else if (isPrefix(spec.at, path))
      refresh(spec, path[spec.at.size()]);
  }
}

// `tree` must come from normalize; null deletes the node. Indexes follow the rows because refresh
// reads them back.
void TreeStore::Writer::set(const Path& path, const Json& tree) {
  replace(path, tree);
  updateIndexes(path);
  if (changes_) changes_->push_back(Change{path, tree, write_});
}

void TreeStore::Writer::replace(const Path& path, const Json& tree) {
  std::string p = encodePath(path);
  c_.prepare("DELETE FROM nodes WHERE path = ?1").bind(1, p).run();
  c_.prepare("DELETE FROM nodes WHERE path >= ?1 AND path < ?2")
      .bind(1, p + "/")
      .bind(2, p + "0")
      .run();
  if (tree.is_null()) return;
  // A leaf above the new node turns into a parent: drop it.
  std::string ancestor;
  auto& drop = c_.prepare("DELETE FROM nodes WHERE path = ?1");
  // The first pass uses the empty path, which is the row of a scalar stored at the root. The loop
  // then covers the parents: writing /a/b/c removes a leaf at /a or /a/b.
  drop.bind(1, ancestor).run();
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    ancestor += '/';
    ancestor += path[i];
    drop.reset();
    drop.bind(1, ancestor).run();
  }
  drop.reset();
  std::vector<std::pair<std::string, std::string>> leaves;
  flatten(tree, p, leaves);
  auto& insert = c_.prepare("INSERT INTO nodes(path, value) VALUES(?1, ?2)");
  for (auto& [lp, value] : leaves) {
    // SQLite refuses new bindings on a statement that has run and not been reset.
    insert.reset();
    insert.bind(1, lp).bind(2, value).run();
  }
  insert.reset();
}

// Slower than the quick_check at opening, as it also compares indexes with their tables. Returns
// the first row, "ok" when nothing is wrong, and uses a reader connection so the writers' queue
// keeps moving.
std::string TreeStore::integrityCheck() {
  Lease lease(*this);
  auto& st = lease.conn->prepare("PRAGMA integrity_check");
  std::string first = st.step() ? st.text(0) : "";
  st.reset();
  return first;
}

}  // namespace pobo::cloud
