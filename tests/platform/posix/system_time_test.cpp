/*
 * Checks that os_thread_name cuts a name to at most fifteen bytes without splitting a multi-byte
 * character, and that a spawned thread carries the cut name.
 */
#include "platform/posix/system_time.h"

#include <pthread.h>

#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace korvanta::posix {
namespace {

TEST(SystemThreads, TheOsNameIsCutToFifteenBytesWithoutSplittingACharacter) {
  EXPECT_EQ(os_thread_name("korvanta-cgeventtap"), "korvanta-cgeven");
  EXPECT_EQ(os_thread_name("short"), "short");
  // ü takes two bytes, so "korvanta-übera" is exactly fifteen bytes.
  EXPECT_EQ(os_thread_name("korvanta-überall"), "korvanta-übera");
  // The last two bytes form one character that would make sixteen, so both are dropped and
  // fourteen bytes remain.
  EXPECT_EQ(os_thread_name("korvanta-abcde\xC3\xA9"), "korvanta-abcde");

  // Held by shared_ptr so the lambda's copy and the test use one promise.
  auto seen = std::make_shared<std::promise<std::string>>();
  SystemThreads threads;
  ASSERT_TRUE(threads.spawn("korvanta-cgeventtap", [seen] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen->set_value(name);
  }));
  EXPECT_EQ(seen->get_future().get(), "korvanta-cgeven");
}

}  // namespace
}  // namespace korvanta::posix
