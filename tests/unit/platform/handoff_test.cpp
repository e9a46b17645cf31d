#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/thread/WorkerPool.h"

namespace pobo {
namespace {

// The hand-off the cloud completions use: a worker fills a list, then raises a flag with
// release order; the main thread reads the list only after it saw the flag (acquire).
struct Board {
  std::vector<std::string> list;
  std::atomic<bool> ready{false};
};

TEST(Handoff, ListPublishedBeforeItsFlagIsReadWhole) {
  WorkerPool pool(3);
  for (int round = 0; round < 200; ++round) {
    Board board;
    pool.submit([&board, round] {
      for (int i = 0; i < 50; ++i) board.list.push_back(std::to_string(round * 100 + i));
      board.ready.store(true, std::memory_order_release);
    });
    while (!board.ready.load(std::memory_order_acquire)) {
    }
    ASSERT_EQ(board.list.size(), 50u);
    EXPECT_EQ(board.list.back(), std::to_string(round * 100 + 49));
  }
}

TEST(WorkerPool, RunsEveryTaskAndWaitsIdle) {
  std::atomic<int> sum{0};
  {
    WorkerPool pool(4);
    for (int i = 1; i <= 1000; ++i) pool.submit([&sum, i] { sum += i; });
    pool.waitIdle();
    EXPECT_EQ(sum.load(), 500500);
  }
}

}  // namespace
}  // namespace pobo
