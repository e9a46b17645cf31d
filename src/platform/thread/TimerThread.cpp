/*
 * Runs each callback at its due time on a single thread, which sleeps until the earliest entry of
 * a time-ordered map and is woken when an entry is added or the timer stops.
 */
#include "platform/thread/TimerThread.h"

namespace pobo {

// thread_ is the last member declared, so the mutex, the map and the flag exist before run()
// starts using them.
TimerThread::TimerThread(AtStop atStop) : atStop_(atStop), thread_([this] { run(); }) {}

TimerThread::~TimerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TimerThread::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    due_.emplace(Clock::now() + delay, std::move(fn));
  }
  wake_.notify_all();
}

void TimerThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_ && (atStop_ == AtStop::Drop || due_.empty())) return;
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    if (!stopping_ && first->first > Clock::now()) {
      wake_.wait_until(lock, first->first);
      continue;
    }
    auto fn = std::move(first->second);
    due_.erase(first);
    // The callback runs without the lock, so it may call after() itself and does not block other
    // callers.
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace pobo
