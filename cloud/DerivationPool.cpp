/*
 * Limits how many calls run at once with one mutex, two counters and a condition variable: run()
 * takes a free turn, waits for one, or refuses.
 */
#include "cloud/DerivationPool.h"

#include <algorithm>
#include <thread>

namespace pobo::cloud {
namespace {

size_t defaultRunning() {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // 2 cores give 0, raised to 1; 8 give 2; 64 give 16, cut to 4.
  return std::clamp<size_t>(cores / 4, 1, 4);
}

}  // namespace

DerivationPool::DerivationPool(size_t running, size_t waiting)
    : running_(running ? running : defaultRunning()), waiting_(waiting) {}

size_t DerivationPool::queued() {
  std::lock_guard lock(mutex_);
  return queued_;
}

bool DerivationPool::run(const std::function<void()>& fn) {
  {
    std::unique_lock lock(mutex_);
    if (busy_ >= running_) {
      if (queued_ >= waiting_) return false;
      ++queued_;
      turn_.wait(lock, [&] { return busy_ < running_; });
      --queued_;
    }
    ++busy_;
  }
  struct Done {
    DerivationPool& pool;
    // A destructor returns the turn, so fn throwing cannot leave busy_ too high.
    ~Done() {
      {
        std::lock_guard lock(pool.mutex_);
        --pool.busy_;
      }
      pool.turn_.notify_one();
    }
  } done{*this};
  fn();
  return true;
}

}  // namespace pobo::cloud
