#pragma once
// Password key derivations take tens of milliseconds of a core each, on purpose. They run a
// few at a time, and only a bounded number may wait for a turn: a caller finding the queue
// full is told at once (the server answers 503), so a flood of sign-ins keeps the rest of
// the server's workers, and its cores, for everyone else. Thread-safe.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace pobo::cloud {

class DerivationPool {
 public:
  // `running` derivations at once (0: a quarter of the cores, at least 1, at most 4) and at
  // most `waiting` callers waiting for a turn.
  explicit DerivationPool(size_t running = 0, size_t waiting = 8);

  // Runs fn in a turn; false, without running it, when the queue is full.
  bool run(const std::function<void()>& fn);

  size_t running() const { return running_; }
  // Callers waiting for a turn right now.
  size_t queued();

 private:
  const size_t running_, waiting_;
  std::mutex mutex_;
  std::condition_variable turn_;
  size_t busy_ = 0, queued_ = 0;
};

}  // namespace pobo::cloud
