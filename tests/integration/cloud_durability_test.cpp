// pobo-cloud killed with SIGKILL in the middle of a stream of group-committed writes from 16
// connections: after a restart every write it had acknowledged is there, and the data file
// passes SQLite's integrity check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "cloud/TreeStore.h"
#include "integration/cloud_process.h"

namespace {

using pobo::cloud::Json;
using pobo::test::runCommand;
using pobo::test::ServerProcess;
// Passed to the server at start and pasted unescaped into the auth parameter of each request URL,
// so it must hold only characters that need no URL escaping.
const char* kSecret = "durability-operator-secret";

// Each runCommand is a separate run of the program on one data file, so a value that a later "get"
// prints must have reached the file. The pair it returns holds the exit code and the output.
TEST(CloudOperatorCommands, GetSetAndInfoActOnTheDataFile) {
  // The process id keeps suites running in parallel apart, and remove_all clears what an earlier
  // process with the same id may have left.
  auto dir = std::filesystem::temp_directory_path() / ("pobo_operator_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string data = (dir / "cloud.sqlite").string();
  // A new store holds the default game settings.
  auto [code, out] = runCommand({"--data", data, "get", "info/invite_reward"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Json::parse(out), 50);
  // The value argument is JSON text, so a string carries its own quotes: this stores the string
  // "true", not a boolean. Setting the deep path also brings users/U1 into being, as the next read
  // shows.
  EXPECT_EQ(runCommand({"--data", data, "set", "users/U1/leg", R"("true")"}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "users/U1"}).second),
            Json::parse(R"({"leg":"true"})"));
  EXPECT_NE(runCommand({"--data", data, "set", "users/U1", "{not json"}).first, 0);

  // "info" must name every key the game reads.
  Json info = Json::parse(runCommand({"--data", data, "get", "info"}).second);
  // Changed before either file is written, so both carry 15 and differ only in "minimum". A
  // refused short.json that was partly applied would therefore show up as a paydate of 15.
  info["paydate"] = 15;
  std::ofstream(dir / "full.json") << info.dump();
  info.erase("minimum");
  std::ofstream(dir / "short.json") << info.dump();
  EXPECT_NE(runCommand({"--data", data, "info", (dir / "short.json").string()}).first, 0);
  // Still the default 0: the refusal took none of the keys that short.json did hold.
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "info/paydate"}).second), 0);
  EXPECT_EQ(runCommand({"--data", data, "info", (dir / "full.json").string()}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "info/paydate"}).second), 15);
  std::filesystem::remove_all(dir);
}

// Three rounds write to the same data file and each ends in SIGKILL, so from the second round on
// the server also has to start from what a kill left behind. The acknowledged writes of all rounds
// are compared once, at the end.
TEST(CloudDurability, AcknowledgedWritesSurviveSigkill) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_durable_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cloud.sqlite").string();

  std::mutex mutex;
  // Shared by the writer threads under the mutex. It holds only writes answered with 200; one in
  // flight at the kill may or may not be stored, and the test claims nothing about it.
  std::map<std::string, int> acknowledged;  // key -> value the server confirmed
  int round = 0;
  for (; round < 3; ++round) {
    ServerProcess server;
    ASSERT_TRUE(server.start(file, kSecret)) << "could not start " << POBO_CLOUD_EXE;
    std::atomic<bool> stop{false};
    std::atomic<int> acks{0};
    // Set to the full number of writers before a thread starts, so the wait loop below can't read
    // zero early. It must match the loop bound.
    std::atomic<int> writing{16};
    std::vector<std::thread> writers;
    for (int w = 0; w < 16; ++w)
      writers.emplace_back([&, w] {
        // The destructor counts the writer out however the lambda ends, so the wait loop notices
        // when no writer is left instead of sitting out the deadline.
        struct Done {
          std::atomic<int>& n;
          ~Done() { --n; }
        } done{writing};
        httplib::Client client("127.0.0.1", server.port);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        for (int i = 0; !stop; ++i) {
          // Keys never repeat across rounds, writers or steps: round 1, writer 3, step 7 gives
          // "r1w3i7" with the value 130007. Values can repeat (round 0, writer 10 and round 1,
          // writer 0 both start at 100000), so only the key identifies a write.
          std::string key =
              "r" + std::to_string(round) + "w" + std::to_string(w) + "i" + std::to_string(i);
          int value = round * 100000 + w * 10000 + i;
          // Plain writes and conditional ones (the transactions' form) alternate.
          httplib::Headers headers;
          // The condition holds only where nothing is stored yet, which the fresh key ensures.
          if (i % 2) headers.emplace("if-match", "null_etag");
          auto res = client.Put(("/db/durable/" + key + ".json?auth=" + kSecret).c_str(), headers,
                                std::to_string(value), "application/json");
          if (!res) break;  // the server is gone
          if (res->status == 200) {
            std::lock_guard lock(mutex);
            // Recorded before the counter goes up, so 150 acks mean that at least 150 entries of
            // this round are in the map.
            acknowledged[key] = value;
            ++acks;
          }
        }
      });
    // A loaded machine (sanitizers, parallel suites) is slow, never a reason to hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Leaving because the writers ended or the deadline passed, with too few acks, is reported by
    // the ASSERT_GE after the join.
    while (acks < 150 && writing > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The kill comes before stop is set. In the other order the writers would wind down first and
    // the kill would hit an idle server.
    int status = server.stop(SIGKILL);  // writes are still streaming in
    stop = true;
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // joinable std::thread ends the whole process.
    for (auto& t : writers) t.join();
    // The wait status shows that the signal ended the server, not an exit or crash of its own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_GE(acks.load(), 150) << "the writers stopped before the kill (round " << round << ")";
  }

  ServerProcess restarted;
  ASSERT_TRUE(restarted.start(file, kSecret));
  httplib::Client client("127.0.0.1", restarted.port);
  // Reading the parent path returns all the keys of all rounds as one object.
  auto res = client.Get((std::string("/db/durable.json?auth=") + kSecret).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  Json stored = Json::parse(res->body);
  ASSERT_TRUE(stored.is_object());
  EXPECT_GE(acknowledged.size(), 3u * 150);
  size_t missing = 0;
  // Only this direction is checked. A stored key that is absent from the map is no failure, since
  // a write can be committed and its answer lost in the kill.
  for (const auto& [key, value] : acknowledged)
    if (!stored.contains(key) || stored[key] != value) ++missing;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
  restarted.stop(SIGTERM);

  // Opened directly, after the server has been stopped.
  pobo::cloud::TreeStore store(file, Json::object());
  EXPECT_EQ(store.integrityCheck(), "ok");
  std::filesystem::remove_all(dir);
}

// The withdrawal and player commands through the built program: output, exit codes, and a
// refusal that changes nothing.
TEST(CloudOperatorCommands, WithdrawalAndPlayerCommandsActOnTheDataFile) {
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_withdrawals_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string data = (dir / "cloud.sqlite").string();
  // Compares exit code and exact text: an empty store is a success with zero counts, not an error.
  EXPECT_EQ(runCommand({"--data", data, "withdrawals"}),
            std::make_pair(0, std::string("0 requests, 0 pending\n")));
  const std::string request = R"({"date":"2024/05/14 10:00:00","status":"pending",)"
                              R"("info":"Withdrawal of 1000 by U1 to Acct: a@b.c  - Bal: 5"})";
  // The player must exist first; "leg" refuses U2 below because nothing is stored for it.
  ASSERT_EQ(runCommand({"--data", data, "set", "users/U1", R"({"name":"ada"})"}).first, 0);
  ASSERT_EQ(
      runCommand({"--data", data, "set", "withdrawals/2024-05-14/U1Txn ID:1234", request}).first,
      0);
  // Fields are separated by tabs. The closing note appears because the request was put straight
  // into the tree with "set", so the backend's book knows nothing of it.
  EXPECT_EQ(runCommand({"--data", data, "withdrawals", "2024-05-14"}).second,
            "2024-05-14\tU1Txn ID:1234\tpending\t2024/05/14 10:00:00\tWithdrawal of 1000 by U1 to "
            "Acct: a@b.c  - Bal: 5\t! not in the backend's book\n1 request, 1 pending\n");
  EXPECT_EQ(runCommand({"--data", data, "withdrawal-status", "2024-05-14", "U1Txn ID:1234", "paid"})
                .first,
            0);
  EXPECT_EQ(
      Json::parse(runCommand({"--data", data, "get", "withdrawals/2024-05-14/U1Txn ID:1234/status"})
                      .second),
      "paid");
  // An unknown transaction id gives exit code 1.
  EXPECT_EQ(runCommand({"--data", data, "withdrawal-status", "2024-05-14", "U1Txn ID:9999", "paid"})
                .first,
            1);
  EXPECT_EQ(runCommand({"--data", data, "leg", "U2", "true"}).first, 1) << "no such player";
  EXPECT_EQ(runCommand({"--data", data, "leg", "U1", "true"}).first, 0);
  EXPECT_EQ(runCommand({"--data", data, "pending-cash", "U1", "12.5"}).first, 0);
  // The prize is the book's; the record shows it beside the operator's mark.
  Json u1 = Json::parse(runCommand({"--data", data, "get", "users/U1"}).second);
  // The name set earlier is still there, so the two commands changed their own fields and did not
  // replace the record. The leg is kept as a string, the cash as a number.
  EXPECT_EQ(u1["name"], "ada");
  EXPECT_EQ(u1["leg"], "true");
  EXPECT_EQ(u1["pendingCash"], 12.5);
  EXPECT_EQ(runCommand({"--data", data, "audit", "U1"}).first, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(CloudDamagedFile, DetectedAtOpenReportedByCheckAndSalvagedByRepair) {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("pobo_damaged_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string data = (dir / "cloud.sqlite").string();
  {
    // The inner scope closes the store before the file is measured and overwritten, so no open
    // connection holds content that belongs in it.
    pobo::cloud::TreeStore store(data, Json::object());
    store.write([](pobo::cloud::TreeStore::Writer& w) {
      // Keys run from k10000 to k12999, all of one length, so text order equals number order. The
      // values alone come to 600,000 bytes.
      for (int i = 0; i < 3000; ++i)
        w.set({"d", "k" + std::to_string(10000 + i)}, std::string(200, 'x'));
      return 0;
    });
  }
  EXPECT_EQ(runCommand({"--data", data, "check"}).first, 0);
  // Garbage over pages in the middle of the file.
  const auto size = fs::file_size(data);
  // At least 64 pages of 4096 bytes, so that the eight ruined ones are a small part and lie far
  // from the file header.
  ASSERT_GT(size, 64u * 4096);
  {
    // Opened with in as well as out, because out alone would truncate the file.
    std::fstream f(data, std::ios::in | std::ios::out | std::ios::binary);
    // Integer division rounds down to a page boundary: a size of 1,000,000 gives 122 * 4096 =
    // 499,712.
    f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    std::string junk(8 * 4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_THROW(pobo::cloud::TreeStore(data, Json::object()), pobo::cloud::DamagedStore);
  try {
    // Opened again only to read the message. If nothing were thrown here the block would pass
    // silently, which is why EXPECT_THROW comes first.
    pobo::cloud::TreeStore store(data, Json::object());
  } catch (const pobo::cloud::DamagedStore& e) {
    EXPECT_NE(std::string(e.what()).find(data), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("check --repair"), std::string::npos) << e.what();
  }
  auto [checkCode, report] = runCommand({"--data", data, "check"});
  // Damage has its own exit code, 2, apart from the 1 of a refused command.
  EXPECT_EQ(checkCode, 2);
  EXPECT_NE(report.find("is damaged"), std::string::npos) << report;

  auto [repairCode, repaired] = runCommand({"--data", data, "check", "--repair"});
  ASSERT_EQ(repairCode, 0) << repaired;
  EXPECT_NE(repaired.find("the damaged file is kept as"), std::string::npos) << repaired;
  int kept = 0;
  // rfind(prefix, 0) == 0 means "starts with". The -wal and -shm companions are left out so that
  // one kept database counts once.
  for (const auto& e : fs::directory_iterator(dir))
    kept += e.path().filename().string().rfind("cloud.sqlite.damaged-", 0) == 0 &&
            e.path().filename().string().find("-wal") == std::string::npos &&
            e.path().filename().string().find("-shm") == std::string::npos;
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(runCommand({"--data", data, "check"}).first, 0);
  // Most rows came through; the store opens and serves them.
  pobo::cloud::TreeStore store(data, Json::object());
  Json d = store.read([](pobo::cloud::TreeStore::Reader& r) { return r.get({"d"}); });
  ASSERT_TRUE(d.is_object());
  // More than half must survive, yet fewer than 3000: a full count would mean that the garbage had
  // missed the rows.
  EXPECT_GT(d.size(), 1500u);
  EXPECT_LT(d.size(), 3000u);
  EXPECT_EQ(d["k10000"], std::string(200, 'x'));
  fs::remove_all(dir);
}

// A value damaged inside sound pages (text that is not UTF-8 in one stored row): check reads
// every value and fails on it, get says so instead of ending the process, and a repair leaves
// that one value behind and keeps the rest.
TEST(CloudDamagedFile, AValueThatIsNotUtf8FailsTheCheck) {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("pobo_bad_value_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string data = (dir / "cloud.sqlite").string();
  // Each leaf has its own row, so name and gems can be damaged and repaired separately.
  ASSERT_EQ(runCommand({"--data", data, "set", "users/U1", R"({"name":"ada","gems":5})"}).first, 0);
  EXPECT_EQ(runCommand({"--data", data, "check"}).first, 0);
  {
    pobo::cloud::Connection c(data, false);
    // The bytes are a quote, FF, a space and a quote; FF never occurs in UTF-8. Going through SQL
    // keeps the pages themselves well formed, so only a check of the values can find it.
    c.exec("UPDATE nodes SET value = CAST(X'22FF2022' AS TEXT) WHERE path = '/users/U1/name'");
  }
  auto [checkCode, report] = runCommand({"--data", data, "check"});
  EXPECT_EQ(checkCode, 2) << report;
  EXPECT_NE(report.find("the value at /users/U1/name is not a UTF-8 JSON value"), std::string::npos)
      << report;
  EXPECT_EQ(runCommand({"--data", data, "get", "users"}).first, 1);
  ASSERT_EQ(runCommand({"--data", data, "check", "--repair"}).first, 0);
  EXPECT_EQ(runCommand({"--data", data, "check"}).first, 0);
  // Only the damaged name is gone; its sibling is kept.
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "users/U1"}).second),
            Json::parse(R"({"gems":5})"));
  fs::remove_all(dir);
}

}  // namespace
