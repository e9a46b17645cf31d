#pragma once
// Verifies recorded games off the server's request threads: a pool of worker processes
// (pobo-cloud replay-worker, or the game's own --replay-worker for the embedded cloud), each
// replaying one game at a time with the game's engine. A request thread waits for its own
// verdict only while the queue is short; a burst beyond it is answered "busy" at once, so
// claims never hold every request thread. A worker that dies is started again.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pobo::cloud {

struct ReplayVerdict {
  bool ok = false;
  std::string error;  // why the replay proves nothing
  int32_t score = 0, gems = 0, cash = 0, lives = 0, revives = 0;
  std::string stage;
  uint64_t frames = 0;
  double seconds = 0;
  int kind = 0;
  uint64_t seed = 0;
  std::string session;
  bool autopilot = false;
};

class ReplayVerifier {
 public:
  // `command`: the worker's program and arguments; `workers` processes at most; `queueLimit`
  // replays waiting at most.
  ReplayVerifier(std::vector<std::string> command, size_t workers, size_t queueLimit = 64);
  ~ReplayVerifier();
  ReplayVerifier(const ReplayVerifier&) = delete;
  ReplayVerifier& operator=(const ReplayVerifier&) = delete;

  // Nullopt when the queue is full (the caller answers busy).
  std::optional<std::future<ReplayVerdict>> submit(std::string replay);
  // Submits and waits; a full queue reads as a refusal saying so.
  ReplayVerdict verify(std::string replay);

  size_t workers() const { return threads_.size(); }

 private:
  struct Job {
    std::string replay;
    std::promise<ReplayVerdict> done;
  };
  struct Worker;
  void serve(size_t index);

  std::vector<std::string> command_;
  size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The worker command of this program: its own executable with `argument`; empty when this
// program is not pobo or pobo-cloud.
std::vector<std::string> selfWorkerCommand(const std::string& argument);

}  // namespace pobo::cloud
