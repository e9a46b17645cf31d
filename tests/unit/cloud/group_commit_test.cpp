// Group commit: overlapping writers share commits, each sees its own write applied in turn,
// and a refused write undoes only itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "cloud/TreeStore.h"

namespace {

using pobo::cloud::Json;
using pobo::cloud::TreeStore;

TEST(GroupCommit, OverlappingWritersShareCommitsAndApplyInTurn) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_group_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cloud.sqlite").string();
  constexpr int kThreads = 32, kEach = 40;
  std::mutex m;
  std::set<int64_t> counts;  // the counter value each write saw itself produce
  int refused = 0;
  {
    TreeStore store(file, Json::object());
    const uint64_t commitsBefore = store.commits();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const bool refuse = (t * kEach + i) % 7 == 0;
          try {
            int64_t n = store.write([&](TreeStore::Writer& w) {
              // Read-modify-write inside the transaction: serial application gives each
              // write its own count.
              Json c = w.get({"counter"});
              int64_t next = (c.is_number() ? c.get<int64_t>() : 0) + 1;
              w.set({"counter"}, next);
              w.set({"mine", "t" + std::to_string(t), "i" + std::to_string(i)}, i);
              if (refuse) throw pobo::cloud::WriteRefused{"refused"};
              return next;
            });
            std::lock_guard lock(m);
            EXPECT_TRUE(counts.insert(n).second) << n;
          } catch (const pobo::cloud::WriteRefused&) {
            std::lock_guard lock(m);
            ++refused;
          }
        }
      });
    for (auto& th : threads) th.join();
    const int kept = kThreads * kEach - refused;
    EXPECT_GT(refused, 0);
    EXPECT_EQ(static_cast<int>(counts.size()), kept);
    EXPECT_EQ(*counts.begin(), 1);
    EXPECT_EQ(*counts.rbegin(), kept);  // no gaps: refused writes left no trace in the count
    EXPECT_LT(store.commits() - commitsBefore, static_cast<uint64_t>(kThreads * kEach));
  }
  // Reopened: the acknowledged writes are on disk, the refused ones are not.
  TreeStore store(file, Json::object());
  Json mine = store.read([](TreeStore::Reader& r) { return r.get({"mine"}); });
  int stored = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      bool has = mine["t" + std::to_string(t)].contains("i" + std::to_string(i));
      EXPECT_EQ(has, (t * kEach + i) % 7 != 0) << t << " " << i;
      stored += has;
    }
  EXPECT_EQ(stored, kThreads * kEach - refused);
  EXPECT_EQ(store.read([](TreeStore::Reader& r) { return r.get({"counter"}); }), stored);
  std::filesystem::remove_all(dir);
}

}  // namespace
