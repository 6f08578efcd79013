#include "shell/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/posix/system_time.h"
#include "platform/sim/sim_time.h"

namespace korvanta::shell {
namespace {

TEST(MainQueue, RunsAtOnceOnTheMainThreadAndInCallOrderFromOthers) {
  sim::SimClock clock;
  MainQueue queue(clock);
  std::vector<int> ran;
  queue.post([&] { ran.push_back(0); });
  EXPECT_EQ(ran, std::vector<int>{0});

  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) queue.post([&ran, i] { ran.push_back(i); });
  });
  worker.join();
  EXPECT_EQ(ran.size(), 1u);  // nothing runs until the main thread drains
  EXPECT_EQ(queue.drain(), 50u);
  ASSERT_EQ(ran.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(ran[i], i);
}

TEST(MainQueue, WakesTheLoopOnlyWhenTheQueueStopsBeingEmpty) {
  std::atomic<int> wakes{0};
  sim::SimClock clock;
  MainQueue queue(clock, [&] { ++wakes; });
  std::thread worker([&] {
    queue.post([] {});
    queue.post([] {});
  });
  worker.join();
  EXPECT_EQ(wakes, 1);
  queue.drain();
  queue.post_later([] {});  // always queued, also from the main thread
  EXPECT_EQ(queue.pending(), 1u);
  EXPECT_EQ(wakes, 2);
}

TEST(MainQueue, WorkForLaterRunsAtTheFirstDrainOnceItsTimeHasCome) {
  sim::SimClock clock;
  std::vector<std::chrono::milliseconds> timers;
  MainQueue queue(clock);
  queue.set_wake({}, [&](std::chrono::milliseconds delay) { timers.push_back(delay); });
  std::vector<int> ran;
  queue.post_after(std::chrono::milliseconds(100), [&] { ran.push_back(100); });
  queue.post_after(std::chrono::milliseconds(50), [&] { ran.push_back(50); });
  EXPECT_EQ(timers, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100), std::chrono::milliseconds(50)}));
  EXPECT_EQ(queue.drain(), 0u) << "never at once, also on the main thread";
  clock.advance(std::chrono::milliseconds(60));
  queue.post_later([&] { ran.push_back(0); });
  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{0, 50}));
  clock.advance(std::chrono::milliseconds(40));
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{0, 50, 100}));

  queue.post_after(std::chrono::milliseconds(10), [&] { ran.push_back(-1); });
  queue.close();
  clock.advance(std::chrono::milliseconds(10));
  EXPECT_EQ(queue.drain(), 0u) << "dropped once the event loop has ended";
}

TEST(MainQueue, BoundedWaitTimesOutWhenTheMainThreadDoesNotPump) {
  // No platform is installed: the queue measures the wait on its own clock.
  sim::SimClock clock;
  MainQueue queue(clock);
  bool answered = true;
  std::thread worker([&] { answered = queue.run_and_wait([] {}, std::chrono::milliseconds(500)); });
  worker.join();
  EXPECT_FALSE(answered);
  EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(500));
  // The work is still owed to the main thread and runs safely after the waiter gave up.
  EXPECT_EQ(queue.drain(), 1u);
}

TEST(MainQueue, BoundedWaitEndsWhenTheMainThreadHasRunTheWork) {
  posix::SystemClock clock;
  MainQueue queue(clock);
  int ran = 0;
  EXPECT_TRUE(queue.run_and_wait([&] { ran = 3; }, std::chrono::milliseconds(0)));  // main thread: at once
  EXPECT_EQ(ran, 3);

  // Written by the main thread before the waiter wakes: the wait orders it.
  std::atomic<int> answer{0};
  std::atomic<bool> finished{false};
  bool answered = false;
  std::thread worker([&] {
    answered = queue.run_and_wait([&] { answer = 42; }, std::chrono::seconds(30));
    finished = true;
  });
  while (!finished) queue.drain();
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, 42);
}

}  // namespace
}  // namespace korvanta::shell
