#include "util/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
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

// Waits that observe a stop end when it is requested, while the lock is still held: they are woken,
// not left to wait for its release. Those that gave up hold no one back: a writer queued behind them
// without a stop still gets the lock once it is released.
TEST(RwLock, AStopEndsTheWaitsThatObserveItAndOnlyThose) {
  Guarded<int> value(0);
  std::stop_source stop;
  auto holder = std::make_unique<Guarded<int>::WriteView>(value.write());
  std::atomic<int> gave_up{0};
  std::thread stopped_writer([&] { gave_up += !value.write(stop.get_token()).owns_lock(); });
  std::thread stopped_reader([&] {
    // Behind the writers, so it waits whatever the order in which they queued.
    while (value.try_read().owns_lock()) std::this_thread::yield();
    gave_up += !value.read(stop.get_token()).owns_lock();
  });
  std::atomic<bool> plain_done{false};
  std::thread plain_writer([&] {
    auto view = value.write();
    *view = 2;
    plain_done = true;
  });
  // Gives the three time to reach their waits; should the stop come first, the outcome is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.request_stop();
  stopped_writer.join();
  stopped_reader.join();
  EXPECT_EQ(gave_up, 2);
  EXPECT_FALSE(plain_done) << "the lock is still held";
  holder.reset();
  plain_writer.join();
  EXPECT_EQ(*value.read(), 2);
  // Once stopped, a wait that observes the stop does not take even a free lock.
  EXPECT_FALSE(value.write(stop.get_token()).owns_lock());
  EXPECT_FALSE(value.read(stop.get_token()).owns_lock());
  EXPECT_TRUE(value.try_write().owns_lock()) << "nothing was left held";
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
