// pobo-cloud backup and restore through the built program, against a running server under
// write load from 64 connections.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "cloud/TreeStore.h"
#include "integration/cloud_process.h"

namespace {

using pobo::cloud::Json;
using pobo::test::runCommand;
using pobo::test::ServerProcess;
using pobo::test::waitFor;
namespace fs = std::filesystem;
const char* kSecret = "backup-operator-secret";
// Each writer thread makes its own client, so this is also the number of connections. The waits
// below scale with it: 4 * 64 = 256 acknowledged writes before the backup starts and 64 more after
// it.
constexpr int kWriters = 64;

// The process id in the name keeps test programs running at once apart, and the constructor clears
// what an earlier run with the same id left. Declare it before any ServerProcess: locals are
// destroyed in reverse order, so the folder goes last.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& name)
      : path(fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
};

TEST(CloudBackup, TakenUnderWriteLoadHoldsEveryWriteAcknowledgedBeforeIt) {
  TempFolder dir("pobo_backup");
  const std::string data = (dir.path / "cloud.sqlite").string();
  const std::string copy = (dir.path / "copy.sqlite").string();
  ServerProcess server;
  ASSERT_TRUE(server.start(data, kSecret)) << "could not start " << POBO_CLOUD_EXE;

  // Writer w puts load/w<w>/<i> = i for i = 0, 1, 2 ... one at a time; acked[w] is the count of
  // its writes the server has answered with 200, so every i below it is acknowledged.
  std::array<std::atomic<int>, kWriters> acked{};
  std::atomic<int> total{0};
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      httplib::Client client("127.0.0.1", server.port);
      // A write held up while the backup runs should wait, not time out and count as a failure.
      client.set_read_timeout(60);
      for (int i = 0; !stop; ++i) {
        auto res = client.Put(
            "/db/load/w" + std::to_string(w) + "/" + std::to_string(i) + ".json?auth=" + kSecret,
            std::to_string(i), "application/json");
        // A writer ends at its first failure, so its acknowledged keys stay one unbroken run from
        // 0. The waits also watch failures, so they return early instead of waiting for a count
        // that may never come.
        if (!res || res->status != 200) {
          ++failures;
          return;
        }
        acked[w] = i + 1;
        ++total;
      }
    });
  ASSERT_TRUE(waitFor([&] { return total >= 4 * kWriters || failures > 0; }));

  // These counts must be taken before the backup starts; read later, they would include writes the
  // copy need not hold. total is read after them, so it can also cover writes acknowledged while
  // the loop ran.
  std::array<int, kWriters> before{};
  for (int w = 0; w < kWriters; ++w) before[w] = acked[w];
  const int totalBefore = total;
  auto [code, out] = runCommand({"--data", data, "backup", copy});
  // The server went on answering writes after the backup began.
  const bool served = waitFor([&] { return total >= totalBefore + kWriters || failures > 0; });
  // The threads are joined before the next ASSERT, which returns from the test on failure:
  // destroying a joinable std::thread ends the process.
  stop = true;
  for (auto& t : writers) t.join();
  ASSERT_EQ(code, 0) << out;
  EXPECT_TRUE(served);
  EXPECT_EQ(failures.load(), 0);

  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the server's user only";
  EXPECT_FALSE(fs::exists(copy + "-wal")) << "a backup is one self-contained file";
  EXPECT_EQ(runCommand({"--data", copy, "check"}), std::make_pair(0, copy + ": ok\n"));
  // The copy is opened in this process, without the server, so what is read comes from the file
  // alone.
  Json load =
      pobo::cloud::TreeStore(copy, Json::object()).read([](pobo::cloud::TreeStore::Reader& r) {
        return r.get({"load"});
      });
  int missing = 0, held = 0;
  for (int w = 0; w < kWriters; ++w) {
    // One arm is a temporary, so the result is a copy that the reference keeps alive. A writer
    // absent from the backup gives an empty object, and all its acknowledged writes count as
    // missing.
    const Json& mine = load.is_object() && load.contains("w" + std::to_string(w))
                           ? load["w" + std::to_string(w)]
                           : Json::object();
    // With before[w] = 3, keys 0, 1 and 2 must be there with their own values. Later keys may be
    // in the copy or not; they only add to held.
    for (int i = 0; i < before[w]; ++i) {
      const auto it = mine.find(std::to_string(i));
      if (it == mine.end() || *it != i) ++missing;
    }
    held += static_cast<int>(mine.size());
  }
  EXPECT_EQ(missing, 0) << "of " << totalBefore << " writes acknowledged before the backup";
  EXPECT_GE(held, totalBefore);
  // A backup never replaces a file.
  EXPECT_NE(runCommand({"--data", data, "backup", copy}).first, 0);
  server.stop(SIGTERM);
}

TEST(CloudBackup, RestoreIsRefusedUnderAServerAndKeepsWhatItReplaces) {
  TempFolder dir("pobo_restore");
  const std::string data = (dir.path / "cloud.sqlite").string();
  const std::string copy = (dir.path / "copy.sqlite").string();
  // The backup is taken between the two writes, so players/b tells the files apart: the live data
  // has it, the copy does not.
  ASSERT_EQ(runCommand({"--data", data, "set", "players/a", "1"}).first, 0);
  ASSERT_EQ(runCommand({"--data", data, "backup", copy}).first, 0);
  ASSERT_EQ(runCommand({"--data", data, "set", "players/b", "2"}).first, 0);
  {
    // The inner scope ends this server before the restore that must succeed, which needs the data
    // file free.
    ServerProcess server;
    ASSERT_TRUE(server.start(data, kSecret));
    EXPECT_NE(runCommand({"--data", data, "restore", copy}).first, 0) << "the file is in use";
    httplib::Client client("127.0.0.1", server.port);
    auto res = client.Get(std::string("/db/players.json?auth=") + kSecret);
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body), Json::parse(R"({"a":1,"b":2})")) << "nothing was restored";
    server.stop(SIGTERM);
  }
  // Not a data file: refused, and the data file is untouched.
  std::ofstream(dir.path / "junk.sqlite") << "not a database";
  EXPECT_NE(runCommand({"--data", data, "restore", (dir.path / "junk.sqlite").string()}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "players"}).second),
            Json::parse(R"({"a":1,"b":2})"));

  auto [code, out] = runCommand({"--data", data, "restore", copy});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "players"}).second),
            Json::parse(R"({"a":1})"));
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(dir.path))
    if (e.path().filename().string().find("cloud.sqlite.before-restore-") == 0)
      kept.push_back(e.path());
  // Exactly one kept file also shows that the two refused restores above set nothing aside.
  ASSERT_EQ(kept.size(), 1u) << out;
  // The replaced file is itself a usable data file and still holds b, so the restore can be undone
  // from it.
  EXPECT_EQ(Json::parse(runCommand({"--data", kept[0].string(), "get", "players"}).second),
            Json::parse(R"({"a":1,"b":2})"));
  // The restored file serves.
  ServerProcess server;
  ASSERT_TRUE(server.start(data, kSecret));
  httplib::Client client("127.0.0.1", server.port);
  auto res = client.Get(std::string("/db/players/a.json?auth=") + kSecret);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "1");
  server.stop(SIGTERM);
}

}  // namespace
