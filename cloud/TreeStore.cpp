#include "cloud/TreeStore.h"

#include <charconv>

namespace pobo::cloud {
namespace {

// As many as the server's workers, so that overlapping reads never open new connections.
constexpr size_t kIdleReaders = 64;
// One commit holds the writer for at most this many writes; the rest go in the next.
constexpr size_t kMaxBatch = 256;

// Leaves are scalar JSON texts written by flatten(); the common forms skip the full parser.
Json parseLeaf(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
      text.find_first_of("\\", 1) == std::string::npos)
    return text.substr(1, text.size() - 2);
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
  writer_ = std::make_unique<Connection>(file, true);
  Transaction txn(*writer_, true);
  writer_->exec(
      "CREATE TABLE IF NOT EXISTS nodes(path TEXT PRIMARY KEY, value TEXT NOT NULL) "
      "WITHOUT ROWID");
  writer_->exec(
      "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
  auto& has = writer_->prepare("SELECT value FROM meta WHERE key = 'created'");
  created_ = !has.step();
  has.reset();
  if (created_) {
    writer_->prepare("INSERT INTO meta(key, value) VALUES('created', '1')").run();
    Writer w(*writer_);
    if (initial.is_object())
      for (auto it = initial.begin(); it != initial.end(); ++it)
        w.set({it.key()}, normalize(it.value(), nullptr, 0, 1));
  }
  txn.commit();
}

TreeStore::~TreeStore() = default;

void TreeStore::submit(Job& job) {
  std::unique_lock lock(queueMutex_);
  queue_.push_back(&job);
  while (!job.done) {
    if (committing_) {
      committed_.wait(lock);
      continue;
    }
    committing_ = true;
    std::vector<Job*> batch;
    while (!queue_.empty() && batch.size() < kMaxBatch) {
      batch.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    commitBatch(batch);
    lock.lock();
    committing_ = false;
    for (Job* j : batch) j->done = true;
    committed_.notify_all();
  }
  if (job.error) std::rethrow_exception(job.error);
}

void TreeStore::commitBatch(const std::vector<Job*>& batch) {
  Connection& c = *writer_;
  try {
    Transaction txn(c, true);
    Writer w(c);
    for (Job* j : batch) {
      c.prepare("SAVEPOINT one").run();
      try {
        j->run(w);
      } catch (...) {
        j->error = std::current_exception();
        c.prepare("ROLLBACK TO one").run();
      }
      c.prepare("RELEASE one").run();
    }
    txn.commit();
    ++commits_;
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
  if (!conn) conn = std::make_unique<Connection>(s.file_, false);
}

TreeStore::Lease::~Lease() {
  std::lock_guard lock(store.poolMutex_);
  if (store.idle_.size() < kIdleReaders) store.idle_.push_back(std::move(conn));
}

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
  range.bind(1, p + "/").bind(2, p + "0");
  Json out;
  while (range.step()) {
    std::string row = range.text(0);
    insertPath(out, std::string_view(row).substr(p.size() + 1), parseLeaf(range.text(1)));
  }
  range.reset();
  return out;
}

void TreeStore::Writer::set(const Path& path, const Json& tree) {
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
    insert.reset();
    insert.bind(1, lp).bind(2, value).run();
  }
  insert.reset();
}

std::string TreeStore::integrityCheck() {
  Lease lease(*this);
  auto& st = lease.conn->prepare("PRAGMA integrity_check");
  std::string first = st.step() ? st.text(0) : "";
  st.reset();
  return first;
}

}  // namespace pobo::cloud
