#pragma once
// A small pool of worker threads for remote-call completions and blocking work.
// submit() is thread-safe; the destructor finishes queued work, then joins.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pobo {

class WorkerPool {
 public:
  explicit WorkerPool(int threads = 2);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> fn);
  // Blocks until every submitted task has finished (tests).
  void waitIdle();
  // The process-wide pool that the cloud clients complete on.
  static WorkerPool& shared();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  int busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pobo
