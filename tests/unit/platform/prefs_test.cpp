/*
 * Runs the preference and credential stores mostly against real files in temporary folders: reads
 * and writes, reopening, concurrent threads, damaged files, a killed writer, file permissions and
 * the choice of data folder. The memory and SQLite stores share one parameterised suite of rules,
 * and the SQLite store then gets tests of its own. Logs are captured where a test must show that a
 * failure was reported or that a credential stayed out of them. Prefs, Credentials and the data
 * folder keep static state, so the tests that change them set it back at the end.
 */
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "support/TempFolder.h"

namespace pobo {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

// Gives the permission bits, including setuid, setgid and sticky, without the file type. A path
// that cannot be read by stat gives 0, which fails a comparison with an exact mode such as 0600.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Returns the first column of the first row. A failed prepare or an empty result leaves "<error>",
// so the caller's comparison fails with a readable text.
std::string pragmaText(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<error>";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    // The text is copied here because SQLite's pointer is no longer valid once the statement is
    // finalized.
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

// ---- Both prefs stores follow the same rules ----

struct StoreKind {
  // Becomes the suffix of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  std::function<std::unique_ptr<PrefsStore>(const TempFolder&)> make;
};

class PrefsStoreRules : public testing::TestWithParam<StoreKind> {
 protected:
  TempFolder folder;
  // Declared after folder, so it is built once the folder exists and destroyed, closing its file,
  // before the folder is.
  std::unique_ptr<PrefsStore> store = GetParam().make(folder);
};

TEST_P(PrefsStoreRules, AbsentKeysReadZeroAndEmpty) {
  EXPECT_EQ(store->getInt("highscore"), 0);
  EXPECT_EQ(store->getString("language"), "");
  EXPECT_FALSE(store->hasKey("highscore"));
  store->setInt("highscore", 42);
  store->setInt("negative", -7);
  store->setString("language", "Yoruba");
  // Quotes and SQL in a value must come back unchanged; pasted unescaped into a statement, this
  // text would break it.
  store->setString("quoted", "it's \"x\"; DROP TABLE prefs; --");
  EXPECT_EQ(store->getInt("highscore"), 42);
  EXPECT_EQ(store->getInt("negative"), -7);
  EXPECT_EQ(store->getString("language"), "Yoruba");
  EXPECT_EQ(store->getString("quoted"), "it's \"x\"; DROP TABLE prefs; --");
  EXPECT_TRUE(store->hasKey("highscore"));
  store->deleteKey("highscore");
  EXPECT_FALSE(store->hasKey("highscore"));
  EXPECT_EQ(store->getInt("highscore"), 0);
  EXPECT_EQ(store->getString("language"), "Yoruba");
}

TEST_P(PrefsStoreRules, IntAndTextValuesDoNotReadAsEachOther) {
  struct Step {
    bool writeInt;
    int i;
    const char* s;
    int expectInt;
    const char* expectText;
  } steps[] = {
      {true, 5, nullptr, 5, ""},
      {false, 0, "12", 0, "12"},  // a text that looks like a number is still a text
      {true, 0, nullptr, 0, ""},
      {false, 0, "", 0, ""},
  };
  // Every step overwrites the same key, so a write of one type must replace the other. Zero and
  // the empty text still count as present, which only hasKey can tell from an absent key.
  for (const Step& step : steps) {
    if (step.writeInt) {
      store->setInt("k", step.i);
    } else {
      store->setString("k", step.s);
    }
    EXPECT_EQ(store->getInt("k"), step.expectInt);
    EXPECT_EQ(store->getString("k"), step.expectText);
    EXPECT_TRUE(store->hasKey("k"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PrefsStoreRules,
    testing::Values(StoreKind{"Memory",
                              [](const TempFolder&) -> std::unique_ptr<PrefsStore> {
                                return std::make_unique<MemoryPrefsStore>();
                              }},
                    StoreKind{"Sqlite",
                              [](const TempFolder& f) -> std::unique_ptr<PrefsStore> {
                                return std::make_unique<SqlitePrefsStore>(f.file("prefs.sqlite"));
                              }}),
    [](const testing::TestParamInfo<StoreKind>& p) { return p.param.name; });

// ---- The SQLite store ----

TEST(SqlitePrefsStore, ValuesSurviveAReopenInWalMode) {
  TempFolder folder;
  std::string path = folder.file("prefs.sqlite");
  {
    SqlitePrefsStore store(path);
    EXPECT_TRUE(store.persistent());
    store.setInt("gamesPlayed", 3);
    store.setString("Equipped", "ball_2");
    store.setInt("gone", 1);
    store.deleteKey("gone");
  }
  // WAL mode is recorded in the database file itself, so a separate connection can confirm it
  // after the store has closed.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(pragmaText(db, "PRAGMA journal_mode"), "wal");
  sqlite3_close(db);

  SqlitePrefsStore again(path);
  EXPECT_EQ(again.getInt("gamesPlayed"), 3);
  EXPECT_EQ(again.getString("Equipped"), "ball_2");
  EXPECT_FALSE(again.hasKey("gone"));
}

TEST(SqlitePrefsStore, ConcurrentWritersLoseNothing) {
  TempFolder folder;
  SqlitePrefsStore store(folder.file("prefs.sqlite"));
  constexpr int kThreads = 4, kWrites = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
        // The value encodes its writer: thread 2, write 7 stores 2007. With 50 writes a thread, no
        // two threads share a number, so a mixed-up row would show.
        store.setInt(key, t * 1000 + i);
        store.setString(key + "s", key);
        EXPECT_EQ(store.getInt(key), t * 1000 + i);
      }
    });
  }
  // The second pass starts only after all writers ended, so it catches a value that was readable
  // at first but lost to a later write.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(store.getInt(key), t * 1000 + i);
      EXPECT_EQ(store.getString(key + "s"), key);
    }
  }
}

// Overwrites the table's root page of a healthy store with junk.
void damagePage(const std::string& path) {
  {
    SqlitePrefsStore store(path);
    // Two hundred values of 100 bytes make at least 20,000 bytes, which spreads the table over
    // several pages and takes the file past the size check below.
    for (int i = 0; i < 200; ++i) store.setString("key" + std::to_string(i), std::string(100, 'v'));
  }  // the last close checkpoints the WAL into the main file
  std::string bytes = readFile(path);
  ASSERT_GT(bytes.size(), 3 * 4096u);
  // With 4096-byte pages this covers page two, bytes 4096 to 8191, except its first 8 bytes. Page
  // one keeps its header, so the file still looks like a database and the damage shows only when
  // the table is read.
  for (size_t i = 4096 + 8; i < 2 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  writeFile(path, bytes);
}

TEST(SqlitePrefsStore, CorruptFileIsMovedAsideAndAFreshStoreUsed) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
  } cases[] = {
      {"not a database", [](const std::string& p) { writeFile(p, std::string(3000, 'x')); }},
      {"damaged page", damagePage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string path = folder.file("prefs.sqlite");
    c.spoil(path);
    // Kept before the store opens, because opening moves the file away; the moved copy must match
    // it byte for byte.
    std::string spoiled = readFile(path);
    {
      // The capture must exist before the store, since the error is logged while the store is
      // being constructed.
      LogCapture log;
      SqlitePrefsStore store(path);
      bool errorLogged = false;
      for (const auto& line : log.lines()) {
        if (line.level == Log::Level::Error && line.text.find(".corrupt") != std::string::npos) {
          errorLogged = true;
        }
      }
      EXPECT_TRUE(errorLogged);
      EXPECT_TRUE(store.persistent());
      EXPECT_EQ(readFile(path + ".corrupt"), spoiled);
      // The damaged file did hold key1, so 0 shows that the new store starts empty instead of
      // carrying rows over.
      EXPECT_EQ(store.getInt("key1"), 0);
      store.setInt("highscore", 9);
    }
    // The first store is closed by now. Opening the path again must find the replacement healthy:
    // the 9 is still there and no error is logged.
    LogCapture log;
    SqlitePrefsStore again(path);
    EXPECT_EQ(again.getInt("highscore"), 9);
    for (const auto& line : log.lines()) EXPECT_NE(line.level, Log::Level::Error) << line.text;
  }
}

TEST(SqlitePrefsStore, UnopenableFileFallsBackToMemory) {
  TempFolder folder;
  LogCapture log;
  // SQLite creates a missing file but not a missing folder, so this open fails.
  SqlitePrefsStore store(folder.file("missing-folder/prefs.sqlite"));
  EXPECT_FALSE(store.persistent());
  EXPECT_TRUE(log.anyContains("Prefs store could not be opened"));
  store.setInt("highscore", 4);
  EXPECT_EQ(store.getInt("highscore"), 4);
  EXPECT_FALSE(fs::exists(folder.file("missing-folder")));
}

// A child writes key i -> i and acknowledges each write that returned; it is killed midway.
// The child only uses the store and _exit()s, so this also holds up under ASan and TSan.
TEST(SqlitePrefsStore, AcknowledgedWritesSurviveSigkill) {
  constexpr int kWrites = 10000, kKillAfter = 3000;
  TempFolder folder;
  std::string path = folder.file("prefs.sqlite");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A small pipe keeps the child at most ~1000 writes ahead, so the kill lands midway.
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    Log::setStderr(false);
    SqlitePrefsStore store(path);
    // _exit skips the exit handlers and buffered output inherited from the parent. Codes 3 and 2
    // end up in the status printed when the child stops early.
    if (!store.persistent()) _exit(3);
    for (int i = 0; i < kWrites; ++i) {
      store.setInt("k" + std::to_string(i), i);
      // Sent only after setInt returned, so an index in the pipe stands for a finished write. Pipe
      // writes this small are atomic, so the parent reads whole integers.
      if (write(fds[1], &i, sizeof i) != sizeof i) _exit(2);
    }
    _exit(0);
  }
  // The parent must drop its own write end; otherwise read would never report end of file after
  // the child's death and the loop below would hang.
  close(fds[1]);
  int acked = 0;
  bool killed = false;
  int index = 0;
  while (read(fds[0], &index, sizeof index) == sizeof index) {
    // Indexes arrive in order without gaps, so a count of acked means that keys k0 to k(acked-1)
    // were written.
    ASSERT_EQ(index, acked);
    ++acked;
    // A pipe of 4096 bytes holds 1024 more indexes of 4 bytes, so the count ends near 4024 at
    // most, well short of 10000.
    if (acked == kKillAfter) {
      ASSERT_EQ(kill(pid, SIGKILL), 0);
      killed = true;
    }
  }  // drains the acknowledgements still in the pipe
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(killed) << "child stopped early, status " << status;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_LT(acked, kWrites);
  RecordProperty("acknowledged", acked);

  sqlite3* db = nullptr;
  // Read-write access lets SQLite recover the WAL that the killed process left behind.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(pragmaText(db, "PRAGMA integrity_check"), "ok");
  int rows = std::stoi(pragmaText(db, "SELECT count(*) FROM prefs"));
  sqlite3_close(db);
  EXPECT_GE(rows, acked);
  EXPECT_LE(rows, acked + 1);  // the write in flight may have committed

  SqlitePrefsStore store(path);
  int missing = 0;
  for (int i = 0; i < acked; ++i) {
    if (store.getInt("k" + std::to_string(i)) != i) ++missing;
  }
  EXPECT_EQ(missing, 0) << "of " << acked << " acknowledged writes";
}

// ---- The credential store ----

TEST(FileCredentialStore, FileIsCreatedOwnerOnlyAndValuesAreNotLogged) {
  TempFolder folder;
  std::string path = folder.file("credentials.json");
  const std::string secret = "tok-3f9a1c77e2";
  // With an empty mask the system removes no permission bits, so the 0600 below has to come from
  // the store itself. The mask is process-wide and is put back afterwards.
  mode_t oldMask = umask(0);
  LogCapture log;
  {
    FileCredentialStore store(path);
    EXPECT_EQ(store.get("authorization"), "");
    store.set("authorization", secret);
    store.set("other", "x");
    store.erase("other");
  }
  umask(oldMask);
  EXPECT_EQ(modeOf(path), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"credentials.json"});  // no temporary left behind

  FileCredentialStore again(path);
  EXPECT_EQ(again.get("authorization"), secret);
  EXPECT_EQ(again.get("other"), "");
  EXPECT_FALSE(log.anyContains(secret));
  EXPECT_TRUE(log.contains("Credential store opened"));
}

TEST(FileCredentialStore, WiderExistingFileIsTightened) {
  for (unsigned mode : {0644u, 0666u, 0640u, 0604u, 0700u}) {
    SCOPED_TRACE(mode);
    TempFolder folder;
    std::string path = folder.file("credentials.json");
    writeFile(path, R"({"authorization":"tok-abc"})");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    LogCapture log;
    FileCredentialStore store(path);
    EXPECT_EQ(store.get("authorization"), "tok-abc");
    // Only the group and other bits count: 0640 & 0077 would leave 040 and fail. 0700 has none
    // from the start and must simply still load.
    EXPECT_EQ(modeOf(path) & 0077u, 0u);
    EXPECT_FALSE(log.anyContains("tok-abc"));
  }
}

TEST(FileCredentialStore, UnreadableFileIsMovedAsideWithoutQuotingIt) {
  TempFolder folder;
  std::string path = folder.file("credentials.json");
  // The JSON stops inside the string, so it cannot be parsed.
  writeFile(path, R"({"authorization":"tok-secret)");
  LogCapture log;
  FileCredentialStore store(path);
  EXPECT_EQ(store.get("authorization"), "");
  EXPECT_TRUE(fs::exists(path + ".corrupt"));
  // Parser messages often quote the text they fail on, which is one way the token could reach the
  // log.
  EXPECT_FALSE(log.anyContains("tok-secret"));
  store.set("authorization", "tok-new");
  // A second store reads the file while the first is still open, so set must have written it
  // without waiting for the destructor.
  EXPECT_EQ(FileCredentialStore(path).get("authorization"), "tok-new");
}

// ---- Facades and the data folder ----

TEST(PrefsFacade, UsesTheSetStoreAndMemoryOtherwise) {
  Prefs::setStore(nullptr);
  Prefs::setInt("highscore", 12);
  EXPECT_EQ(Prefs::getInt("highscore"), 12);
  EXPECT_NE(dynamic_cast<MemoryPrefsStore*>(&Prefs::store()), nullptr);

  TempFolder folder;
  auto sqlite = std::make_shared<SqlitePrefsStore>(folder.file("prefs.sqlite"));
  Prefs::setStore(sqlite);
  // The 12 went to the memory store; switching stores does not carry values over.
  EXPECT_EQ(Prefs::getInt("highscore"), 0);
  Prefs::setString("language", "Hausa");
  EXPECT_EQ(sqlite->getString("language"), "Hausa");
  EXPECT_TRUE(Prefs::hasKey("language"));
  Prefs::setStore(nullptr);
  EXPECT_EQ(Prefs::getString("language"), "");

  Credentials::setStore(nullptr);
  Credentials::store().set("authorization", "a");
  EXPECT_EQ(Credentials::store().get("authorization"), "a");
  auto file = std::make_shared<FileCredentialStore>(folder.file("credentials.json"));
  Credentials::setStore(file);
  EXPECT_EQ(Credentials::store().get("authorization"), "");
  Credentials::store().set("authorization", "b");
  EXPECT_EQ(file->get("authorization"), "b");
  Credentials::setStore(nullptr);
}

// Remembers an environment variable when built and puts it back when destroyed, so a test can
// change it freely. An empty old_ means the variable was unset, which is restored by unsetting it
// rather than by writing an empty text. The name is kept as a pointer and must outlive the object.
class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    // Copied at once, since a later setenv may invalidate the pointer that getenv returned.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void set(const std::string& value) { setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataFolder, FollowsXdgThenHomeAndCreatesTheFolder) {
  TempFolder folder;
  EnvVar xdg("XDG_DATA_HOME"), home("HOME");
  // Pointing HOME into the temporary folder keeps the fallback cases out of the user's real data.
  home.set(folder.file("home"));
  setDataFolder("");
  struct Case {
    std::string xdgValue, expected;
  } cases[] = {
      {folder.file("xdg"), folder.file("xdg/pobo")},
      {"relative/ignored", folder.file("home/.local/share/pobo")},
      {"", folder.file("home/.local/share/pobo")},
  };
  for (const Case& c : cases) {
    xdg.set(c.xdgValue);
    EXPECT_EQ(dataFolder(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
  }
  // The folder is created for its owner alone.
  EXPECT_EQ(modeOf(folder.file("xdg/pobo")), 0700u);

  // An explicit folder wins over the HOME fallback, and its trailing slash is dropped from the
  // result.
  setDataFolder(folder.file("override/data/"));
  EXPECT_EQ(dataFolder(), folder.file("override/data"));
  EXPECT_TRUE(fs::is_directory(folder.file("override/data")));
  EXPECT_EQ(SqlitePrefsStore::defaultPath(), folder.file("override/data/prefs.sqlite"));
  setDataFolder("");
}

}  // namespace
}  // namespace pobo
