#pragma once
// pobo-cloud as a child process of a test: a running server on a free port, and operator
// commands run to their end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/Wait.h"

extern char** environ;

namespace pobo::test {

// A running pobo-cloud; its port is read from its first line of output.
struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  int out = -1;

  // `extra`: more options after --port, --data and --operator-secret.
  bool start(const std::string& dataFile, const std::string& secret = "process-operator-secret",
             const std::vector<std::string>& extra = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // One log line per request would drown the test's own output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string exe = POBO_CLOUD_EXE;
    std::vector<std::string> args = {exe,   "--port", "0", "--data", dataFile, "--operator-secret",
                                     secret};
    args.insert(args.end(), extra.begin(), extra.end());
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
inline std::pair<int, std::string> runCommand(std::vector<std::string> args) {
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

}  // namespace pobo::test
