/*
 * Implements the clock on the standard steady and system clocks, sleeps that a stop token can cut
 * short, and named detached threads.
 */
#include "platform/posix/system_time.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvanta::posix {

os::Clock::Instant SystemClock::now() { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SystemClock::sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

bool SystemClock::sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) {
  // Nothing else notifies this variable: only the stop request (or the time) ends the wait.
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  // The predicate is always false, so the wait ends only when the duration passes or a stop is
  // requested; a stop already requested on entry returns at once.
  never_notified.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

std::string os_thread_name(const std::string& full_name) {
  constexpr std::size_t limit = 15;
  if (full_name.size() <= limit) return full_name;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so the name ends before a whole character;
  // a three-byte character at bytes 14 to 16 gives a cut of 14.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(full_name[cut]) & 0xC0) == 0x80) --cut;
  return full_name.substr(0, cut);
}

bool SystemThreads::spawn(const std::string& name, std::function<void()> body) {
  try {
    std::thread thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      body();
    });
    // The thread is detached, so nothing joins it; spawn reports only whether the thread started.
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    // A thread that cannot be started throws system_error, which is turned into false here.
    return false;
  }
}

}  // namespace korvanta::posix
