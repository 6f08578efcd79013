#include "program/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <utility>

namespace korvanta {
namespace {

bool handled_by_default(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

// The first signal asks for the quit, on the listener's thread, and gives both signals the system's
// default handling back at once (a second one of either kind would end the process); after stop()
// both signals' handling is the default.
TEST(QuitSignals, TheFirstSignalQuitsOnceAndPutsTheDefaultBack) {
  QuitSignals signals;
  std::atomic<int> quits{0};
  std::promise<int> first;
  ASSERT_TRUE(signals.listen([&](int signal) {
    if (quits++ == 0) first.set_value(signal);
  }));
  EXPECT_FALSE(handled_by_default(SIGINT));
  EXPECT_FALSE(handled_by_default(SIGTERM));

  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(first.get_future().get(), SIGINT);
  EXPECT_TRUE(handled_by_default(SIGINT));
  EXPECT_TRUE(handled_by_default(SIGTERM));

  signals.stop();
  EXPECT_EQ(quits.load(), 1);
  EXPECT_EQ(signals.received(), SIGINT);
  EXPECT_TRUE(handled_by_default(SIGINT));
  EXPECT_TRUE(handled_by_default(SIGTERM));
  signals.stop();
}

// Raises `first`, waits until its quit has been asked for, then raises `second`.
void quit_then_signal_again(int first, int second) {
  QuitSignals signals;
  std::promise<void> quitting;
  if (!signals.listen([&](int) { quitting.set_value(); })) return;
  ::raise(first);
  quitting.get_future().wait();
  ::raise(second);
}

// A shutdown that hangs can still be ended: once the first signal has asked for the quit, a second
// one of either kind ends the process as the system's default does.
TEST(QuitSignalsDeathTest, ASecondSignalOfEitherKindEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (auto [first, second] : {std::pair{SIGTERM, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGTERM}, {SIGINT, SIGINT}}) {
    SCOPED_TRACE(testing::Message() << "signal " << first << ", then " << second);
    EXPECT_EXIT(quit_then_signal_again(first, second), testing::KilledBySignal(second), "");
  }
}

// A second listen() while listening is refused and changes nothing: the first listener still takes
// the signal, and stop() ends it.
TEST(QuitSignals, ASecondListenIsRefused) {
  QuitSignals signals;
  std::promise<int> first;
  ASSERT_TRUE(signals.listen([&](int signal) { first.set_value(signal); }));
  const Status again = signals.listen([](int) { ADD_FAILURE() << "the refused listener ran"; });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "already listening for SIGTERM and SIGINT");

  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(first.get_future().get(), SIGTERM);
  signals.stop();
  EXPECT_EQ(signals.received(), SIGTERM);
}

}  // namespace
}  // namespace korvanta
