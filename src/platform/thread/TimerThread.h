#pragma once
// Runs callbacks when they fall due, on one thread of its own. after() is thread-safe.
// What is still waiting when the timer goes is dropped or run at once, as constructed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace pobo {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;
  enum class AtStop { Drop, RunNow };

  explicit TimerThread(AtStop atStop = AtStop::Drop);
  ~TimerThread();
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  void after(std::chrono::milliseconds delay, std::function<void()> fn);

 private:
  void run();
  const AtStop atStop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pobo
