// The built game started on the data folder of an older game (the December 2026 build's, after
// one headless game: tests/data/game_data_folder_2026-12-24, its files as SQL dumps) plays on
// from what that folder held: the count of games and the best score go on from there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pobo {
namespace {

#ifdef POBO_EXE
namespace fs = std::filesystem;

// Runs the whole dump as one script. SQLite creates the database file if it is absent but not its
// folder, so the caller makes that first. A failed ASSERT here leaves only this function, and the
// test itself goes on.
void loadDump(const fs::path& dump, const fs::path& file) {
  std::ifstream in(dump);
  std::stringstream sql;
  sql << in.rdbuf();
  ASSERT_FALSE(sql.str().empty()) << dump << " is missing";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Gives -1 when the file cannot be opened or has no row for the key, so a missing value cannot
// pass for a stored count. Read-only mode also keeps the check from creating an empty database.
int64_t intPref(const fs::path& file, const char* key) {
  sqlite3* db = nullptr;
  int64_t v = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT int_value FROM prefs WHERE key = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    // The statement goes first, since sqlite3_close refuses a connection that still has one open.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return v;
}

TEST(OldDataFolder, TheGameGoesOnFromWhatAnOlderGameKept) {
  char tmpl[] = "/tmp/pobo_old_folder_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "pobo");
  const char* source = std::getenv("POBO_SOURCE_DIR");
  const fs::path fixture =
      fs::path(source ? source : ".") / "tests/data/game_data_folder_2026-12-24";
  loadDump(fixture / "prefs.sql", dir / "pobo" / "prefs.sqlite");
  loadDump(fixture / "cloud.sql", dir / "pobo" / "cloud.sqlite");
  // Pins the starting values, so that the 2 and the 195 checked after the run can only mean
  // continuation from this data.
  ASSERT_EQ(intPref(dir / "pobo" / "prefs.sqlite", "gamesPlayed"), 1);
  ASSERT_EQ(intPref(dir / "pobo" / "prefs.sqlite", "highscore"), 195);

  const std::string cmd = "XDG_DATA_HOME='" + dir.string() + "' XDG_CONFIG_HOME='" + dir.string() +
                          "' \"" POBO_EXE "\" --headless --autoplay --seed 1 2>&1";
  std::string out;
  int status = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // Status stays at -1 if popen failed, so a game that never launched fails the check for 0.
    status = pclose(p);
  }
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("score="), std::string::npos) << out;
  EXPECT_EQ(intPref(dir / "pobo" / "prefs.sqlite", "gamesPlayed"), 2) << out;
  // At least 195, not exactly: the new game may beat the old best but must not lower it.
  EXPECT_GE(intPref(dir / "pobo" / "prefs.sqlite", "highscore"), 195) << out;
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace pobo
