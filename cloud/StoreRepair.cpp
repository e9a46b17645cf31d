#include "cloud/StoreRepair.h"

#include <chrono>
#include <filesystem>

#include "cloud/Identity.h"
#include "cloud/TreeStore.h"
#include "platform/text/Utf8.h"

namespace pobo::cloud {
namespace {

// A stored leaf as the server reads it: UTF-8 text of one JSON scalar.
bool readableLeaf(const std::string& value) {
  if (!utf8::valid(value)) return false;
  const Json leaf = Json::parse(value, nullptr, false);
  return !leaf.is_discarded() && !leaf.is_structured() && !leaf.is_null();
}

// The statements that walk one table by its key both ways and copy its rows. Constant SQL.
struct TableWalk {
  const char* fromStart;  // key >= ?1, ascending
  const char* after;      // key > ?1, ascending
  const char* fromEnd;    // every key, descending
  const char* before;     // key < ?1, descending
  const char* insert;
  int columns;
  // Rows the server could not read are left behind (null: every row is copied).
  bool (*keep)(const Statement& row) = nullptr;
};

bool readableNode(const Statement& row) {
  return utf8::valid(row.text(0)) && readableLeaf(row.text(1));
}

const TableWalk kTables[] = {
    {"SELECT path, value FROM nodes WHERE path >= ?1 ORDER BY path LIMIT 256",
     "SELECT path, value FROM nodes WHERE path > ?1 ORDER BY path LIMIT 256",
     "SELECT path, value FROM nodes ORDER BY path DESC LIMIT 256",
     "SELECT path, value FROM nodes WHERE path < ?1 ORDER BY path DESC LIMIT 256",
     "INSERT OR IGNORE INTO nodes(path, value) VALUES(?1, ?2)", 2, readableNode},
    {"SELECT key, value FROM meta WHERE key >= ?1 AND key NOT LIKE 'index %' ORDER BY key "
     "LIMIT 256",
     "SELECT key, value FROM meta WHERE key > ?1 AND key NOT LIKE 'index %' ORDER BY key LIMIT 256",
     "SELECT key, value FROM meta WHERE key NOT LIKE 'index %' ORDER BY key DESC LIMIT 256",
     "SELECT key, value FROM meta WHERE key < ?1 AND key NOT LIKE 'index %' ORDER BY key DESC "
     "LIMIT 256",
     "INSERT OR IGNORE INTO meta(key, value) VALUES(?1, ?2)", 2},
    {"SELECT uid, login_key, display_name, email, photo_url, created, password FROM accounts "
     "WHERE uid >= ?1 ORDER BY uid LIMIT 256",
     "SELECT uid, login_key, display_name, email, photo_url, created, password FROM accounts "
     "WHERE uid > ?1 ORDER BY uid LIMIT 256",
     "SELECT uid, login_key, display_name, email, photo_url, created, password FROM accounts "
     "ORDER BY uid DESC LIMIT 256",
     "SELECT uid, login_key, display_name, email, photo_url, created, password FROM accounts "
     "WHERE uid < ?1 ORDER BY uid DESC LIMIT 256",
     "INSERT OR IGNORE INTO accounts(uid, login_key, display_name, email, photo_url, created, "
     "password) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
     7},
    {"SELECT digest, kind, uid, expires FROM tokens WHERE digest >= ?1 ORDER BY digest LIMIT 256",
     "SELECT digest, kind, uid, expires FROM tokens WHERE digest > ?1 ORDER BY digest LIMIT 256",
     "SELECT digest, kind, uid, expires FROM tokens ORDER BY digest DESC LIMIT 256",
     "SELECT digest, kind, uid, expires FROM tokens WHERE digest < ?1 ORDER BY digest DESC "
     "LIMIT 256",
     "INSERT OR IGNORE INTO tokens(digest, kind, uid, expires) VALUES(?1, ?2, ?3, ?4)", 4},
};

// Copies the rows of one table that can be read: forwards from the start until the first
// unreadable page, then backwards from the end until it meets that point or another one.
int64_t copyTable(Connection& from, Connection& to, const TableWalk& t) {
  int64_t copied = 0;
  std::string last;
  bool started = false, complete = false;
  auto copyRows = [&](Statement& st, std::string& key) {
    int n = 0;
    while (st.step()) {
      key = st.text(0);
      ++n;
      if (t.keep && !t.keep(st)) continue;
      auto& ins = to.prepare(t.insert);
      for (int c = 0; c < t.columns; ++c) ins.bindColumn(c + 1, st, c);
      ins.run();
      ++copied;
    }
    st.reset();
    return n;
  };
  try {
    while (true) {
      auto& st = started ? from.prepare(t.after) : from.prepare(t.fromStart);
      st.bind(1, last);
      started = true;
      if (copyRows(st, last) == 0) break;
    }
    complete = true;
  } catch (const SqliteError&) {
    // A damaged page: go on from the other end.
  }
  if (complete) return copied;
  std::string first;
  bool fromEnd = true;
  try {
    while (true) {
      auto& st = fromEnd ? from.prepare(t.fromEnd) : from.prepare(t.before);
      if (!fromEnd) st.bind(1, first);
      fromEnd = false;
      if (copyRows(st, first) == 0 || (!last.empty() && first <= last)) break;
    }
  } catch (const SqliteError&) {
    // Damaged from both sides: what was read is what there is.
  }
  return copied;
}

constexpr size_t kMostProblems = 20;

// Where a damaged row lies, for the operator: its key as text when it is text.
std::string named(const std::string& key) {
  std::string shown = utf8Prefix(key, 120);
  return shown.empty() && !key.empty() ? "(a key that is not UTF-8)" : shown;
}

// Every stored value read as the server reads it: leaves are UTF-8 JSON scalars under UTF-8
// paths, and the accounts' texts are UTF-8. The file's pages can be sound while a value in
// them is not.
bool hasTable(Connection& c, const std::string& name) {
  auto& st = c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, name);
  const bool found = st.step();
  st.reset();
  return found;
}

void checkValues(Connection& c, std::vector<std::string>& problems) {
  if (!hasTable(c, "nodes") || !hasTable(c, "meta")) {
    problems.push_back("the file is not a data file of this server (its tables are missing)");
    return;
  }
  auto& leaves = c.prepare("SELECT path, value FROM nodes ORDER BY path");
  while (problems.size() < kMostProblems && leaves.step()) {
    const std::string path = leaves.text(0), value = leaves.text(1);
    if (!utf8::valid(path)) {
      problems.push_back("nodes: a path is not UTF-8: " + named(path));
      continue;
    }
    if (!readableLeaf(value))
      problems.push_back("nodes: the value at " + named(path) + " is not a UTF-8 JSON value");
  }
  leaves.reset();
  auto& meta = c.prepare("SELECT key, value FROM meta ORDER BY key");
  while (problems.size() < kMostProblems && meta.step())
    if (!utf8::valid(meta.text(0)) || !utf8::valid(meta.text(1)))
      problems.push_back("meta: the entry " + named(meta.text(0)) + " is not UTF-8");
  meta.reset();
  if (!hasTable(c, "accounts")) return;  // a store without sign-in
  auto& accounts = c.prepare(
      "SELECT uid, ifnull(login_key, ''), display_name, email, photo_url FROM accounts "
      "ORDER BY uid");
  while (problems.size() < kMostProblems && accounts.step())
    for (int col = 0; col < 5; ++col)
      if (!utf8::valid(accounts.text(col))) {
        problems.push_back("accounts: a text of the account " + named(accounts.text(0)) +
                           " is not UTF-8");
        break;
      }
  accounts.reset();
}

}  // namespace

CheckResult checkStore(const std::string& file) {
  CheckResult r;
  try {
    Connection c(file, false, true);
    auto& st = c.prepare("PRAGMA integrity_check(20)");
    while (st.step()) r.problems.push_back(st.text(0));
    st.reset();
    if (r.problems.size() == 1 && r.problems[0] == "ok") {
      r.problems.clear();
      checkValues(c, r.problems);
      r.ok = r.problems.empty();
    }
  } catch (const SqliteError& e) {
    r.problems = {e.what()};
    r.ok = false;
  }
  return r;
}

RepairResult repairStore(const std::string& file) {
  namespace fs = std::filesystem;
  RepairResult r;
  const std::string fresh = file + ".repairing";
  std::error_code ec;
  // Remains of an interrupted repair must go, or the new store would open on old rows. The -wal
  // and -shm files belong to the database of the same name.
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(fresh + tail, ec);
  try {
    Connection damaged(file, false, true);
    TreeStore store(fresh, Json::object());
    // Must come before the copy, which inserts into those tables.
    Identity identity(store, 3600);  // its tables
    // One write covers all tables. The indexes are rebuilt last, from the rows copied by then.
    store.write([&](TreeStore::Writer& w) {
      for (const auto& t : kTables) r.rowsSaved += copyTable(damaged, w.connection(), t);
      for (const auto& spec : declaredIndexes()) w.rebuild(spec);
      return 0;
    });
  } catch (const std::exception& e) {
    r.error = std::string("cannot salvage ") + file + ": " + e.what();
    // Removes only the unfinished new store.
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(fresh + tail, ec);
    return r;
  }
  // The databases opened in the try block are closed by now, before their files are renamed.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  r.damagedCopy = file + ".damaged-" + std::to_string(seconds);
  fs::rename(file, r.damagedCopy, ec);
  if (ec) {
    r.error = "cannot move " + file + " aside: " + ec.message();
    return r;
  }
  // The old WAL moves with its database: left under the old name, it would lie beside the new
  // file. The -shm file can go, since SQLite rebuilds it from the WAL.
  if (fs::exists(file + "-wal")) fs::rename(file + "-wal", r.damagedCopy + "-wal", ec);
  fs::remove(file + "-shm", ec);
  fs::rename(fresh, file, ec);
  // At this point nothing has the name `file`; the old data is at damagedCopy and the salvaged
  // store at `fresh`.
  if (ec) {
    r.error = "cannot move " + fresh + " to " + file + ": " + ec.message();
    return r;
  }
  r.done = true;
  return r;
}

}  // namespace pobo::cloud
