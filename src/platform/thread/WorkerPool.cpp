#include "platform/thread/WorkerPool.h"

#include "platform/log/Log.h"

namespace pobo {

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> fn) {
  // Notify under the lock: a task may be the last thing that keeps the pool alive.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  wake_.notify_one();
}

void WorkerPool::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      fn = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    try {
      fn();
    } catch (const std::exception& e) {
      Log::error(std::string("Worker task failed: ") + e.what());
    }
    {
      std::lock_guard lock(mutex_);
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: other pools' threads may still hand completions to it while the process
  // exits, after its static destructor would have freed the queue.
  static WorkerPool* pool = new WorkerPool(4);
  return *pool;
}

}  // namespace pobo
