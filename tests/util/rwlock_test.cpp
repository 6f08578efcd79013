#include "util/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvanta {
namespace {

TEST(RwLock, AWaitingWriterShutsOutNewReaders) {
  Guarded<int> value(0);
  auto reader = std::make_unique<Guarded<int>::ReadView>(value.read());
  std::atomic<bool> writer_done{false};
  std::thread writer([&] {
    auto view = value.write();
    *view = 1;
    writer_done = true;
  });
  // Wait until the writer is queued: a try-read then fails although only a reader holds the lock.
  while (value.try_read().owns_lock()) std::this_thread::yield();
  EXPECT_FALSE(writer_done);
  reader.reset();
  writer.join();
  EXPECT_TRUE(writer_done);
  auto view = value.try_read();
  ASSERT_TRUE(view.owns_lock());
  EXPECT_EQ(*view, 1);
}

TEST(RwLock, ReadersShareAndWritersExclude) {
  Guarded<int> value(0);
  {
    auto a = value.read();
    auto b = value.try_read();
    EXPECT_TRUE(b.owns_lock());
  }
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto view = value.write();
        *view += 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(*value.read(), kThreads * kRounds);
}

// Read-change-write through one view is whole: no increment from another thread is lost.
TEST(Locked, AViewHoldsTheMutexForItsWholeLife) {
  Locked<int> value(0);
  constexpr int kRounds = 10000;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) ++*value.lock();
  });
  for (int i = 0; i < kRounds; ++i) {
    auto view = value.lock();
    *view = *view + 1;
  }
  other.join();
  EXPECT_EQ(value.get(), 2 * kRounds);
  value.set(7);
  EXPECT_EQ(*value.lock(), 7);
}

}  // namespace
}  // namespace korvanta
