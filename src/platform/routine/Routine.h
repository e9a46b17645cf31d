#pragma once
// Resumable routines as C++20 coroutines. A routine is started on a component
// (Component::startRoutine); its first step runs at once, and the engine resumes it on the main
// thread once what it awaits is there:
//   co_await nextFrame();        the routine phase of the next frame
//   co_await waitSeconds(s);     the first routine phase at least s seconds of engine time later
//   co_await endOfFrame();       the end-of-frame phase of this frame
//   co_await waitUntil(pred);    the first routine phase in which pred() is true
//   co_await pending;            a Pending<T> request, once another thread resolved it
// A routine whose owner is destroyed is dropped (its frame and captured request released).
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/time/Time.h"

namespace pobo {

class Routine {
 public:
  enum class Wait { None, NextFrame, Seconds, EndOfFrame, Until };
  struct promise_type {
    Wait wait = Wait::None;
    double wakeAt = 0;
    uint64_t waitFrame = 0;
    std::function<bool()> until;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  promise_type& promise() { return handle_.promise(); }
  // Runs the next step; returns false when the routine has finished.
  bool resume();

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_{};
};

struct NextFrameAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    h.promise().wait = Routine::Wait::NextFrame;
    h.promise().waitFrame = Time::frameCount();
  }
  void await_resume() const noexcept {}
};

struct WaitSecondsAwaiter {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    h.promise().wait = Routine::Wait::Seconds;
    h.promise().wakeAt = Time::timeAsDouble() + seconds;
    h.promise().waitFrame = Time::frameCount();
  }
  void await_resume() const noexcept {}
};

struct EndOfFrameAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const { h.promise().wait = Routine::Wait::EndOfFrame; }
  void await_resume() const noexcept {}
};

struct WaitUntilAwaiter {
  std::function<bool()> pred;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) {
    h.promise().wait = Routine::Wait::Until;
    h.promise().until = std::move(pred);
  }
  void await_resume() const noexcept {}
};

inline NextFrameAwaiter nextFrame() {
  return {};
}
inline WaitSecondsAwaiter waitSeconds(float s) {
  return {s};
}
inline EndOfFrameAwaiter endOfFrame() {
  return {};
}
inline WaitUntilAwaiter waitUntil(std::function<bool()> pred) {
  return {std::move(pred)};
}

// A result that another thread delivers. resolve() may be called from any thread, once;
// the awaiting routine resumes on the main thread with the value.
template <class T>
class Pending {
 public:
  struct State;  // declared before Awaiter names it (clang requires it)
  Pending() : state_(std::make_shared<State>()) {}
  void resolve(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
    }
    state_->ready.store(true, std::memory_order_release);
  }
  bool ready() const { return state_->ready.load(std::memory_order_acquire); }
  // Only after ready() is true.
  T& value() const {
    std::lock_guard lock(state_->mutex);
    return *state_->value;
  }

  struct Awaiter {
    std::shared_ptr<typename Pending::State> state;
    bool await_ready() const { return state->ready.load(std::memory_order_acquire); }
    void await_suspend(Routine::Handle h) const {
      h.promise().wait = Routine::Wait::Until;
      h.promise().until = [s = state] { return s->ready.load(std::memory_order_acquire); };
    }
    T await_resume() const {
      std::lock_guard lock(state->mutex);
      return std::move(*state->value);
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

  struct State {
    std::mutex mutex;
    std::optional<T> value;
    std::atomic<bool> ready{false};
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pobo
