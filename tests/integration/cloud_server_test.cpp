// The local cloud's HTTP server on loopback: keep-alive, the whole-request deadline, the
// connection limits, bounded request sizes, graceful stop, and pobo-cloud refusing a busy
// port or a data file another server holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cloud/CloudServer.h"
#include "integration/raw_client.h"

// Checks CloudServer from outside over loopback sockets, first inside the test process and then as
// the pobo-cloud executable run by Child. The in-process tests use echo, or a handler that ends in
// it, so an answer's body shows which request reached the handler and how many body bytes came
// with it. Raw clients serve where exact bytes, timing or the closing of a connection matter,
// httplib where an ordinary client will do. Most servers start on port 0 and get a free port from
// the system, so the port is known only after a successful start.
extern char** environ;

namespace pobo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RawClient;

// The body is method, target with its query, and body length: a PUT of the 7 bytes {"a":1} to
// /db/x.json?auth=secret gives "PUT /db/x.json?auth=secret 7".
HttpResponse echo(const HttpRequest& r) {
  HttpResponse out;
  out.status = 200;
  out.headers.emplace_back("Content-Type", "text/plain");
  out.body = r.method + " " + r.target() + " " + std::to_string(r.body.size());
  return out;
}

TEST(CloudServer, KeepsConnectionsAliveAndAnswersPipelinedAndContinuedRequests) {
  cloud::CloudServer server(echo);
  ASSERT_TRUE(server.start("127.0.0.1", 0)) << server.error();
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  for (int i = 0; i < 20; ++i) {
    auto res = client.Put("/db/x.json?auth=secret", "{\"a\":1}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "PUT /db/x.json?auth=secret 7");
  }
  // The client is still alive here, so its one connection counts; a server that closed after an
  // answer would have made the client reconnect.
  EXPECT_EQ(server.connections(), 1u);

  // Two requests in one packet, then a body announced with "Expect: 100-continue".
  RawClient raw(server.port());
  ASSERT_GE(raw.fd, 0);
  raw.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string two = raw.read(2s, nullptr, "GET /b 0");
  EXPECT_NE(two.find("GET /a 0"), std::string::npos) << two;
  EXPECT_NE(two.find("GET /b 0"), std::string::npos) << two;
  // Only the headers go out at first. The body follows once the interim answer has arrived, and
  // the 5 in the final answer proves that "hello" was read as this request's body.
  raw.send("PUT /c HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_NE(raw.read(2s, nullptr, "100 Continue").find("100 Continue"), std::string::npos);
  raw.send("hello");
  EXPECT_NE(raw.read(2s, nullptr, "PUT /c 5").find("PUT /c 5"), std::string::npos);

  // HEAD: the length of the answer, no body.
  raw.send("HEAD /d HTTP/1.1\r\nHost: x\r\n\r\n");
  // No text marks the end of an answer without a body, so only a time is given. The expected
  // length 9 is that of "HEAD /d 0", the body echo made and the server must hold back.
  std::string head = raw.read(500ms);
  EXPECT_NE(head.find("Content-Length: 9"), std::string::npos) << head;
  EXPECT_EQ(head.find("HEAD /d"), std::string::npos) << head;
}

TEST(CloudServer, SlowAndOversizedRequestsAreCutWhileOthersAreServed) {
  cloud::ServerLimits limits;
  // The limits are small so that the requests below exceed them clearly: 5000 body bytes against
  // 1000, and a header of over 4000 bytes against 2048.
  limits.requestDeadline = 400ms;
  limits.maxHeaderBytes = 2048;
  limits.maxBodyBytes = 1000;
  cloud::CloudServer server(echo, false, limits);
  ASSERT_TRUE(server.start("127.0.0.1", 0)) << server.error();

  // Clients that send their headers, or their body, a little at a time and never finish.
  std::vector<std::unique_ptr<RawClient>> slow;
  // Odd clients never send the blank line that ends the headers. Even ones finish their headers
  // but deliver 3 of the 100 announced body bytes.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawClient>(server.port()));
    slow.back()->send(i % 2 ? "GET /slow HTTP/1.1\r\nHost: x\r\n"
                            : "PUT /slow HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
  }
  // Meanwhile others are answered at once.
  httplib::Client probe("127.0.0.1", server.port());
  auto t0 = Clock::now();
  auto res = probe.Get("/generate_204");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The bound lies below the 400 ms request deadline, so an answer that had to wait for the slow
  // clients to be cut would normally miss it.
  EXPECT_LT(Clock::now() - t0, 300ms);
  // The deadline covers the whole request, however steadily the bytes trickle.
  std::atomic<bool> trickled{false};
  // A line every 50 ms would keep resetting a timeout that counts from the last byte. About 30
  // lines of 8 bytes make some 240 bytes, far below the header limit, so size is not what ends
  // this connection.
  std::thread trickler([&] {
    RawClient c(server.port());
    auto end = Clock::now() + 1500ms;
    while (Clock::now() < end && c.send("X-A: b\r\n")) std::this_thread::sleep_for(50ms);
    bool closed = false;
    c.read(100ms, &closed);
    trickled = closed;
  });
  for (auto& c : slow) {
    bool closed = false;
    c->read(3s, &closed);
    EXPECT_TRUE(closed);
  }
  // The thread must be joined before `trickled` is read and before the function returns, since
  // destroying a joinable std::thread ends the program. An ASSERT between its creation and this
  // line could return too early.
  trickler.join();
  EXPECT_TRUE(trickled);

  RawClient big(server.port());
  big.send("PUT /big HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'a'));
  EXPECT_NE(big.read(2s).find("413"), std::string::npos);
  RawClient longHeader(server.port());
  longHeader.send("GET /h HTTP/1.1\r\nX-Long: " + std::string(4000, 'a') + "\r\n\r\n");
  EXPECT_NE(longHeader.read(2s).find("431"), std::string::npos);
  RawClient garbage(server.port());
  garbage.send("NOT HTTP AT ALL\r\n\r\n");
  EXPECT_NE(garbage.read(2s).find("400"), std::string::npos);
}

TEST(CloudServer, LimitsConnectionsPerAddressAndInTotal) {
  for (bool perAddress : {true, false}) {
    // Each pass lowers one limit to 3 and leaves the other at its default, so a refusal can be put
    // down to the limit under test.
    cloud::ServerLimits limits;
    (perAddress ? limits.maxPerAddress : limits.maxConnections) = 3;
    cloud::CloudServer server(echo, false, limits);
    ASSERT_TRUE(server.start("127.0.0.1", 0)) << server.error();
    // Each held connection is in the middle of a request (an idle one would make room).
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(std::make_unique<RawClient>(server.port()));
      held.back()->send("GET /held HTTP/1.1\r\n");
    }
    // A client's connect can succeed before the server has accepted and counted the connection,
    // hence the polling with a time limit.
    auto until = Clock::now() + 2s;
    while (server.connections() < 3 && Clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.connections(), 3u);
    RawClient extra(server.port());
    bool closed = false;
    extra.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    // The surplus client gets no HTTP answer at all, just a closed connection.
    EXPECT_EQ(extra.read(1s, &closed), "");
    EXPECT_TRUE(closed) << (perAddress ? "per address" : "in total");
    // A place freed is a place to take.
    held.pop_back();
    // The server has to notice the closed socket before the place is free; connecting sooner could
    // run into the limit again.
    until = Clock::now() + 2s;
    while (server.connections() > 2 && Clock::now() < until) std::this_thread::sleep_for(1ms);
    RawClient next(server.port());
    next.send("GET /y HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(next.read(1s, nullptr, "GET /y").find("GET /y 0"), std::string::npos);
  }
}

TEST(CloudServer, StopAnswersRequestsInProgressAndClosesIdleOnes) {
  // Set from inside the handler, so that stop() is called while the request is being worked on and
  // not before it has arrived.
  std::atomic<bool> inside{false};
  cloud::CloudServer server([&](const HttpRequest& r) {
    if (r.path() == "/slow") {
      inside = true;
      std::this_thread::sleep_for(300ms);
    }
    return echo(r);
  });
  ASSERT_TRUE(server.start("127.0.0.1", 0)) << server.error();
  RawClient idle(server.port());
  RawClient busy(server.port());
  busy.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  while (!inside) std::this_thread::sleep_for(1ms);
  server.stop();
  bool closed = false;
  std::string answer = busy.read(2s, &closed);
  EXPECT_NE(answer.find("GET /slow 0"), std::string::npos) << answer;
  // The request itself did not ask for closing; the header tells the client that the stopping
  // server will take no more on this connection.
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  idle.read(1s, &closed);
  EXPECT_TRUE(closed);
  RawClient late(server.port());
  // A negative descriptor means the connection was refused: nothing listens on the port after
  // stop().
  EXPECT_LT(late.fd, 0);
}

TEST(CloudServer, SecondServerOnTheSamePortIsRefused) {
  cloud::CloudServer first(echo);
  ASSERT_TRUE(first.start("127.0.0.1", 0));
  cloud::CloudServer second(echo);
  EXPECT_FALSE(second.start("127.0.0.1", first.port()));
  EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
  httplib::Client client("127.0.0.1", first.port());
  // The failed start must not disturb the first server, which goes on answering on the shared port
  // number.
  for (int i = 0; i < 10; ++i) {
    auto res = client.Get("/x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

// pobo-cloud as a child process: its exit code, its first line and its error output.
struct Child {
  // Above zero only while there is a child to be waited for; wait() sets it back to -1.
  pid_t pid = -1;
  // The reading ends of the child's output pipes, owned by this object and closed by its
  // destructor.
  int out = -1, err = -1;
  bool start(std::vector<std::string> args) {
    int o[2], e[2];
    if (pipe(o) || pipe(e)) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, e[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&fa, o[0]);
    posix_spawn_file_actions_addclose(&fa, e[0]);
    args.insert(args.begin(), POBO_CLOUD_EXE);
    // The pointers lead into the strings of `args`, which must not change until the spawn is done.
    // The closing nullptr ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, POBO_CLOUD_EXE, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its copies of the writing ends, or a read would never see the end
    // of the output after the child exits.
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
    return rc == 0;
  }
  // Returns what has arrived when `until` is found, the time is up or the output ends. With an
  // empty `until` only the last two apply.
  static std::string readFrom(int fd, std::chrono::milliseconds within, const std::string& until) {
    std::string got;
    auto end = Clock::now() + within;
    while (Clock::now() < end && (until.empty() || got.find(until) == std::string::npos)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Waits for the exit (killing it after `within`); the exit code, or -1.
  int wait(std::chrono::milliseconds within) {
    auto end = Clock::now() + within;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs. A child killed here ends by a
    // signal, so WIFEXITED is false and the result is -1.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    // The process has been reaped and its number may be given to another one, so the destructor
    // must not signal it.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends a child still running when a failed ASSERT leaves the test early.
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

TEST(CloudServerProcess, RefusesABusyPortAndADataFileInUseAndStopsOnSigterm) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_server_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A folder the server makes itself.
  const std::string data = (dir / "private" / "cloud.sqlite").string();

  Child first;
  ASSERT_TRUE(first.start({"--port", "0", "--data", data}));
  std::string line = Child::readFrom(first.out, 20s, "\n");
  auto at = line.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  const std::string port = std::to_string(std::stoi(line.substr(at + 10)));

  // Another data file on the same port.
  Child busyPort;
  ASSERT_TRUE(busyPort.start({"--port", port, "--data", (dir / "other.sqlite").string()}));
  EXPECT_EQ(busyPort.wait(20s), 1);
  // What the child wrote stays in the pipe after its exit, so it can be read once wait() has
  // returned.
  EXPECT_NE(Child::readFrom(busyPort.err, 1s, "").find("Address already in use"),
            std::string::npos);
  // A server refused for its port has created nothing.
  EXPECT_FALSE(std::filesystem::exists(dir / "other.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir / "other.sqlite.lock"));

  // The data file and its folder are the server's user's alone.
  using P = std::filesystem::perms;
  // The mask keeps the nine permission bits only; the folder must be 0700 and the files below
  // 0600.
  EXPECT_EQ(std::filesystem::status(dir / "private").permissions() & P::all, P::owner_all);
  for (const char* tail : {"", "-wal", ".lock"})
    EXPECT_EQ(std::filesystem::status(data + tail).permissions() & P::all,
              P::owner_read | P::owner_write)
        << tail;

  // The same data file on another port.
  Child sameFile;
  // Port 0 rules out a clash of ports, leaving the data file as the only reason to refuse.
  ASSERT_TRUE(sameFile.start({"--port", "0", "--data", data}));
  EXPECT_EQ(sameFile.wait(20s), 1);
  EXPECT_NE(Child::readFrom(sameFile.err, 1s, "").find("is served by another pobo-cloud"),
            std::string::npos);

  httplib::Client client("127.0.0.1", std::stoi(port));
  auto res = client.Get("/generate_204");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);

  kill(first.pid, SIGTERM);
  // A child killed by the signal itself would give -1, so 0 shows that it caught SIGTERM and
  // exited by itself.
  EXPECT_EQ(first.wait(20s), 0);
  // Stopped, the file is free again.
  Child again;
  ASSERT_TRUE(again.start({"--port", "0", "--data", data}));
  EXPECT_NE(Child::readFrom(again.out, 20s, "\n").find("listening on"), std::string::npos);
  kill(again.pid, SIGTERM);
  EXPECT_EQ(again.wait(20s), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pobo
