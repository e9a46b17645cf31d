#pragma once
// Waiting in tests for what another thread or process does: check a condition every few
// milliseconds until it holds. The deadline is generous (a loaded machine is slow); it only
// keeps a fault from hanging the run.
#include <chrono>
#include <thread>

namespace pobo::test {

// True as soon as done() holds; false when it still does not after `seconds`.
template <class F>
bool waitFor(F done, int seconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pobo::test
