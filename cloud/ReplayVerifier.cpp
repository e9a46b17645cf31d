/*
 * Replays recorded games in child processes and hands each verdict back through a future. submit
 * puts a job in a bounded queue, and each serve thread takes jobs from it and drives one Worker of
 * its own over two pipes. The queue and the stopping flag are shared under mutex_; a Worker
 * belongs to its thread alone and needs no lock. A worker that fails is stopped and reaped, then
 * started afresh for the second attempt or the next job.
 */
#include "cloud/ReplayVerifier.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/log/Log.h"

// Passed to posix_spawn so the worker inherits this process's environment.
extern char** environ;

namespace pobo::cloud {
namespace {

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write ended. A
// call interrupted by a signal is repeated.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A read of 0 bytes means the worker closed its output, which counts as failure even when part of
// the data has arrived.
bool readAll(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

ReplayVerdict refusal(const std::string& why) {
  ReplayVerdict v;
  v.error = why;
  return v;
}

ReplayVerdict parseVerdict(const std::string& text) {
  // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
  // becomes a refusal.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return refusal("the verifier's answer was unreadable");
  ReplayVerdict v;
  v.ok = j.value("ok", false);
  v.error = j.value("error", "");
  v.score = j.value("score", 0);
  v.gems = j.value("gems", 0);
  v.cash = j.value("cash", 0);
  v.lives = j.value("lives", 0);
  v.revives = j.value("revives", 0);
  v.stage = j.value("stage", "");
  // value() returns the type of its default, so the uint64_t zero keeps large numbers from being
  // cut to an int.
  v.frames = j.value("frames", uint64_t{0});
  v.seconds = j.value("seconds", 0.0);
  v.kind = j.value("kind", 0);
  v.seed = j.value("seed", uint64_t{0});
  v.session = j.value("session", "");
  v.autopilot = j.value("autopilot", false);
  return v;
}

}  // namespace

// One worker process and its two pipes.
struct ReplayVerifier::Worker {
  // A pid of -1 means no process is running; serve tests this to decide whether to start one.
  pid_t pid = -1;
  int to = -1, from = -1;

  bool start(const std::vector<std::string>& command) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of workers spawned by other threads. A stray copy of the
    // write end would keep this worker's input open after stop() closes it, and waitpid would then
    // hang. The dup2 copies at 0 and 1 stay open in the worker.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers; they point into `command`, which outlives the call.
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    // This side then closes its copies of the worker's ends, so a read from the worker ends when
    // the worker dies instead of blocking forever.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      pid = -1;
      return false;
    }
    to = in[1];
    from = out[0];
    return true;
  }
  // Both pipes must close before the wait, as a worker idle on its input would otherwise never
  // exit. Resetting the fields makes a second call harmless.
  void stop() {
    if (to >= 0) ::close(to);  // the worker ends at the end of its input
    if (from >= 0) ::close(from);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
    to = from = -1;
  }
  // False when the worker died on the way (it is then stopped).
  bool ask(const std::string& replay, std::string& answer) {
    const uint32_t n = static_cast<uint32_t>(replay.size());
    // The length goes out lowest byte first: 300 is sent as 44, 1, 0, 0.
    const char len[4] = {static_cast<char>(n), static_cast<char>(n >> 8),
                         static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
    unsigned char back[4];
    if (!writeAll(to, len, 4) || !writeAll(to, replay.data(), replay.size()) ||
        !readAll(from, reinterpret_cast<char*>(back), 4)) {
      stop();
      return false;
    }
    // The bytes are unsigned so that values from 128 up do not turn negative, and the top one is
    // widened before its shift to stay clear of the int sign bit.
    const uint32_t m = back[0] | (back[1] << 8) | (back[2] << 16) | (uint32_t{back[3]} << 24);
    // An answer above 1 MiB is refused before memory is set aside for it. Its bytes are still in
    // the pipe, so the worker is stopped rather than asked again.
    if (m > (1u << 20)) {
      stop();
      return false;
    }
    answer.assign(m, '\0');
    if (!readAll(from, answer.data(), m)) {
      stop();
      return false;
    }
    return true;
  }
};

ReplayVerifier::ReplayVerifier(std::vector<std::string> command, size_t workers, size_t queueLimit)
    : command_(std::move(command)), queueLimit_(queueLimit) {
  // A worker that died mid-answer must not end the server with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // At least one thread runs even when `workers` is 0, or queued jobs would wait forever.
  for (size_t i = 0; i < std::max<size_t>(1, workers); ++i)
    threads_.emplace_back([this, i] { serve(i); });
}

ReplayVerifier::~ReplayVerifier() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a thread between testing the condition and falling asleep cannot miss
    // the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  // The threads are gone, so the queue needs no lock. Jobs never started still get a verdict;
  // without it their futures would throw a broken promise.
  for (auto& job : queue_) job.done.set_value(refusal("the verifier stopped"));
}

std::optional<std::future<ReplayVerdict>> ReplayVerifier::submit(std::string replay) {
  std::lock_guard lock(mutex_);
  // The limit counts waiting jobs only, not those a worker is already replaying.
  if (queue_.size() >= queueLimit_ || stopping_) return std::nullopt;
  queue_.push_back({std::move(replay), {}});
  // The future is taken while the lock is held, before a serve thread can move the job away.
  auto f = queue_.back().done.get_future();
  wake_.notify_one();
  return f;
}

ReplayVerdict ReplayVerifier::verify(std::string replay) {
  auto f = submit(std::move(replay));
  if (!f) return refusal("the verifier is busy; try again");
  return f->get();
}

void ReplayVerifier::serve(size_t index) {
  Worker w;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping wins over waiting jobs; the destructor answers those.
      if (stopping_) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string answer;
    bool answered = false;
    // A worker that died (a replay that crashed it, say) is started again once for the job.
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
      // The process starts with the first job and is kept for later ones. If ask fails, it leaves
      // pid at -1, so the second attempt starts a new worker; a failed start gives up at once.
      if (w.pid < 0 && !w.start(command_)) break;
      answered = w.ask(job.replay, answer);
    }
    if (!answered) {
      Log::error("Verifier worker " + std::to_string(index) + " could not replay a game");
      job.done.set_value(refusal("the replay could not be played"));
      continue;
    }
    job.done.set_value(parseVerdict(answer));
  }
  w.stop();
}

std::vector<std::string> selfWorkerCommand(const std::string& argument) {
  std::error_code ec;
  // On Linux this link names the running executable, so the worker is the same program as its
  // parent.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Only the game's own programs know the worker's argument (a test program would run its
  // tests instead).
  if (ec || self.filename().string().rfind("pobo", 0) != 0) return {};
  return {self.string(), argument};
}

}  // namespace pobo::cloud
