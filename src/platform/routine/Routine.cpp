/*
 * Advances a coroutine by one step and hands an exception from its body to whoever resumed it.
 */
#include "platform/routine/Routine.h"

namespace pobo {

bool Routine::resume() {
  if (done()) return false;
  handle_.promise().wait = Wait::None;
  handle_.resume();
  if (handle_.promise().error) {
    auto e = handle_.promise().error;
    handle_.promise().error = nullptr;
    std::rethrow_exception(e);
  }
  return !handle_.done();
}

}  // namespace pobo
