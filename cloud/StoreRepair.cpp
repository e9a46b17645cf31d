/*
 * Checks a database file and rebuilds a damaged one from the rows that can still be read.
 * repairStore builds a new store beside the old file, fills it table by table through copyTable
 * and rebuilds the indexes. Only then does it move the damaged file aside and put the new one in
 * its place. Until that first rename the original is opened read-only and keeps its name, so a
 * failed salvage leaves it where it was.
 */
#include "cloud/StoreRepair.h"

#include <chrono>
#include <filesystem>

#include "cloud/Identity.h"
#include "cloud/TreeStore.h"

namespace pobo::cloud {
namespace {

// The statements that walk one table by its key both ways and copy its rows. Constant SQL.
struct TableWalk {
  const char* fromStart;  // key >= ?1, ascending
  const char* after;      // key > ?1, ascending
  const char* fromEnd;    // every key, descending
  const char* before;     // key < ?1, descending
  // Its parameters follow the column order of the selects. OR IGNORE skips rows that both
  // directions have read.
  const char* insert;
  // Number of selected columns. The first must be the key, as copyTable continues from it.
  int columns;
};

// The walks go in batches of 256 rows. Those over meta leave out keys that start with "index ", so
// these rows are not carried over.
const TableWalk kTables[] = {
    {"SELECT path, value FROM nodes WHERE path >= ?1 ORDER BY path LIMIT 256",
     "SELECT path, value FROM nodes WHERE path > ?1 ORDER BY path LIMIT 256",
     "SELECT path, value FROM nodes ORDER BY path DESC LIMIT 256",
     "SELECT path, value FROM nodes WHERE path < ?1 ORDER BY path DESC LIMIT 256",
     "INSERT OR IGNORE INTO nodes(path, value) VALUES(?1, ?2)", 2},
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
      auto& ins = to.prepare(t.insert);
      for (int c = 0; c < t.columns; ++c) ins.bindColumn(c + 1, st, c);
      ins.run();
      // Noted after every row, so when a later row fails, the key still names the last one copied.
      key = st.text(0);
      ++copied;
      ++n;
    }
    st.reset();
    return n;
  };
  try {
    while (true) {
      // The first query uses >= with an empty text, so even an empty key is found; later ones use
      // > to go past the last key. A table of 600 rows takes batches of 256, 256 and 88, then an
      // empty one ends the loop.
      auto& st = started ? from.prepare(t.after) : from.prepare(t.fromStart);
      st.bind(1, last);
      started = true;
      if (copyRows(st, last) == 0) break;
    }
    complete = true;
  } catch (const SqliteError&) {
    // A damaged page: go on from the other end.
  }
  // A full forward pass has read everything; the backward pass is only for a table that broke off.
  if (complete) return copied;
  std::string first;
  bool fromEnd = true;
  try {
    while (true) {
      auto& st = fromEnd ? from.prepare(t.fromEnd) : from.prepare(t.before);
      // The fromEnd statement has no parameter, and binding one would throw.
      if (!fromEnd) st.bind(1, first);
      fromEnd = false;
      // If the forward pass stopped at "m" and this batch reaches down to "k", the two have met.
      // When the forward pass got nothing, `last` is empty and the walk goes on until a batch is
      // empty or unreadable.
      if (copyRows(st, first) == 0 || (!last.empty() && first <= last)) break;
    }
  } catch (const SqliteError&) {
    // Damaged from both sides: what was read is what there is.
  }
  return copied;
}

}  // namespace

// integrity_check answers with the single row "ok" or with up to 20 problems. A file that cannot
// be opened or read through counts as damaged, with the error as its only problem.
CheckResult checkStore(const std::string& file) {
  CheckResult r;
  try {
    Connection c(file, false, true);
    auto& st = c.prepare("PRAGMA integrity_check(20)");
    while (st.step()) r.problems.push_back(st.text(0));
    st.reset();
  } catch (const SqliteError& e) {
    r.problems = {e.what()};
  }
  r.ok = r.problems.size() == 1 && r.problems[0] == "ok";
  if (r.ok) r.problems.clear();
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
