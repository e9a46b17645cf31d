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

extern char** environ;

namespace {

using pobo::cloud::Json;
const char* kSecret = "durability-operator-secret";

// A running pobo-cloud; its port is read from its first line of output.
struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  int out = -1;

  bool start(const std::string& dataFile) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // One log line per request would drown the test's own output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string exe = POBO_CLOUD_EXE;
    std::vector<std::string> args = {exe,    "--port", "0", "--data", dataFile, "--operator-secret",
                                     kSecret};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out = pipeFds[0];
    if (rc != 0) return false;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    auto at = line.find("127.0.0.1:");
    if (at == std::string::npos) return false;
    port = std::stoi(line.substr(at + 10));
    return port > 0;
  }

  int stop(int sig) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    pid = -1;
    return status;
  }

  ~ServerProcess() {
    if (pid > 0) stop(SIGKILL);
  }
};

// Runs a pobo-cloud operator command to its end; returns the exit code and the output.
std::pair<int, std::string> runCommand(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), POBO_CLOUD_EXE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, POBO_CLOUD_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  return {rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CloudOperatorCommands, GetSetAndInfoActOnTheDataFile) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_operator_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string data = (dir / "cloud.sqlite").string();
  // A new store holds the default game settings.
  auto [code, out] = runCommand({"--data", data, "get", "info/invite_reward"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Json::parse(out), 50);
  EXPECT_EQ(runCommand({"--data", data, "set", "users/U1/leg", R"("true")"}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "users/U1"}).second),
            Json::parse(R"({"leg":"true"})"));
  EXPECT_NE(runCommand({"--data", data, "set", "users/U1", "{not json"}).first, 0);

  // "info" must name every key the game reads.
  Json info = Json::parse(runCommand({"--data", data, "get", "info"}).second);
  info["paydate"] = 15;
  std::ofstream(dir / "full.json") << info.dump();
  info.erase("minimum");
  std::ofstream(dir / "short.json") << info.dump();
  EXPECT_NE(runCommand({"--data", data, "info", (dir / "short.json").string()}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "info/paydate"}).second), 0);
  EXPECT_EQ(runCommand({"--data", data, "info", (dir / "full.json").string()}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "info/paydate"}).second), 15);
  std::filesystem::remove_all(dir);
}

TEST(CloudDurability, AcknowledgedWritesSurviveSigkill) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_durable_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cloud.sqlite").string();

  std::mutex mutex;
  std::map<std::string, int> acknowledged;  // key -> value the server confirmed
  int round = 0;
  for (; round < 3; ++round) {
    ServerProcess server;
    ASSERT_TRUE(server.start(file)) << "could not start " << POBO_CLOUD_EXE;
    std::atomic<bool> stop{false};
    std::atomic<int> acks{0};
    std::atomic<int> writing{16};
    std::vector<std::thread> writers;
    for (int w = 0; w < 16; ++w)
      writers.emplace_back([&, w] {
        struct Done {
          std::atomic<int>& n;
          ~Done() { --n; }
        } done{writing};
        httplib::Client client("127.0.0.1", server.port);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        for (int i = 0; !stop; ++i) {
          std::string key =
              "r" + std::to_string(round) + "w" + std::to_string(w) + "i" + std::to_string(i);
          int value = round * 100000 + w * 10000 + i;
          // Plain writes and conditional ones (the transactions' form) alternate.
          httplib::Headers headers;
          if (i % 2) headers.emplace("if-match", "null_etag");
          auto res = client.Put(("/db/durable/" + key + ".json?auth=" + kSecret).c_str(), headers,
                                std::to_string(value), "application/json");
          if (!res) break;  // the server is gone
          if (res->status == 200) {
            std::lock_guard lock(mutex);
            acknowledged[key] = value;
            ++acks;
          }
        }
      });
    // A loaded machine (sanitizers, parallel suites) is slow, never a reason to hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (acks < 150 && writing > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int status = server.stop(SIGKILL);  // writes are still streaming in
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_GE(acks.load(), 150) << "the writers stopped before the kill (round " << round << ")";
  }

  ServerProcess restarted;
  ASSERT_TRUE(restarted.start(file));
  httplib::Client client("127.0.0.1", restarted.port);
  auto res = client.Get((std::string("/db/durable.json?auth=") + kSecret).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  Json stored = Json::parse(res->body);
  ASSERT_TRUE(stored.is_object());
  EXPECT_GE(acknowledged.size(), 3u * 150);
  size_t missing = 0;
  for (const auto& [key, value] : acknowledged)
    if (!stored.contains(key) || stored[key] != value) ++missing;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
  restarted.stop(SIGTERM);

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
  EXPECT_EQ(runCommand({"--data", data, "withdrawals"}),
            std::make_pair(0, std::string("0 requests, 0 pending\n")));
  const std::string request = R"({"date":"2024/05/14 10:00:00","status":"pending",)"
                              R"("info":"Withdrawal of 1000 by U1 to Acct: a@b.c  - Bal: 5"})";
  ASSERT_EQ(runCommand({"--data", data, "set", "users/U1", R"({"name":"ada"})"}).first, 0);
  ASSERT_EQ(
      runCommand({"--data", data, "set", "withdrawals/2024-05-14/U1Txn ID:1234", request}).first,
      0);
  EXPECT_EQ(runCommand({"--data", data, "withdrawals", "2024-05-14"}).second,
            "2024-05-14\tU1Txn ID:1234\tpending\t2024/05/14 10:00:00\tWithdrawal of 1000 by U1 to "
            "Acct: a@b.c  - Bal: 5\n1 request, 1 pending\n");
  EXPECT_EQ(runCommand({"--data", data, "withdrawal-status", "2024-05-14", "U1Txn ID:1234", "paid"})
                .first,
            0);
  EXPECT_EQ(
      Json::parse(runCommand({"--data", data, "get", "withdrawals/2024-05-14/U1Txn ID:1234/status"})
                      .second),
      "paid");
  EXPECT_EQ(runCommand({"--data", data, "withdrawal-status", "2024-05-14", "U1Txn ID:9999", "paid"})
                .first,
            1);
  EXPECT_EQ(runCommand({"--data", data, "leg", "U2", "true"}).first, 1) << "no such player";
  EXPECT_EQ(runCommand({"--data", data, "leg", "U1", "true"}).first, 0);
  EXPECT_EQ(runCommand({"--data", data, "pending-cash", "U1", "12.5"}).first, 0);
  EXPECT_EQ(Json::parse(runCommand({"--data", data, "get", "users/U1"}).second),
            Json::parse(R"({"name":"ada","leg":"true","pendingCash":12.5})"));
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
    pobo::cloud::TreeStore store(data, Json::object());
    store.write([](pobo::cloud::TreeStore::Writer& w) {
      for (int i = 0; i < 3000; ++i)
        w.set({"d", "k" + std::to_string(10000 + i)}, std::string(200, 'x'));
      return 0;
    });
  }
  EXPECT_EQ(runCommand({"--data", data, "check"}).first, 0);
  // Garbage over pages in the middle of the file.
  const auto size = fs::file_size(data);
  ASSERT_GT(size, 64u * 4096);
  {
    std::fstream f(data, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    std::string junk(8 * 4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_THROW(pobo::cloud::TreeStore(data, Json::object()), pobo::cloud::DamagedStore);
  try {
    pobo::cloud::TreeStore store(data, Json::object());
  } catch (const pobo::cloud::DamagedStore& e) {
    EXPECT_NE(std::string(e.what()).find(data), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("check --repair"), std::string::npos) << e.what();
  }
  auto [checkCode, report] = runCommand({"--data", data, "check"});
  EXPECT_EQ(checkCode, 2);
  EXPECT_NE(report.find("is damaged"), std::string::npos) << report;

  auto [repairCode, repaired] = runCommand({"--data", data, "check", "--repair"});
  ASSERT_EQ(repairCode, 0) << repaired;
  EXPECT_NE(repaired.find("the damaged file is kept as"), std::string::npos) << repaired;
  int kept = 0;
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
  EXPECT_GT(d.size(), 1500u);
  EXPECT_LT(d.size(), 3000u);
  EXPECT_EQ(d["k10000"], std::string(200, 'x'));
  fs::remove_all(dir);
}

}  // namespace
