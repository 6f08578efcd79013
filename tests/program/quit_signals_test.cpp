#include "program/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>

namespace korvanta {
namespace {

bool handled_by_default(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

// The first signal asks for the quit, on the listener's thread; a later one, of the other kind,
// asks for nothing more. The signal that came first's own handling is the system's default again
// at once (a second one would end the process), and after stop() both signals' is.
TEST(QuitSignals, TheFirstSignalQuitsOnceAndStopPutsTheDefaultBack) {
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
  ASSERT_EQ(::raise(SIGTERM), 0);

  signals.stop();
  EXPECT_EQ(quits.load(), 1);
  EXPECT_EQ(signals.received(), SIGINT);
  EXPECT_TRUE(handled_by_default(SIGTERM));
  signals.stop();
}

}  // namespace
}  // namespace korvanta
