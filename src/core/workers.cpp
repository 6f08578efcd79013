/*
 * Keeps every worker and the owner on one shared block: a mutex, a running count, a stopping flag
 * and a stop source. A body runs only if stopping was not raised when its thread began, and join
 * waits for the count to fall to zero.
 */
#include "core/workers.h"

#include "platform/os/platform.h"

namespace korvanta {

Workers::Workers() : shared_(std::make_shared<Shared>()) {}

Workers::~Workers() { join(); }

bool Workers::spawn(const std::string& name, std::function<void()> body) {
  if (stopping()) return false;
  return os::platform().threads->spawn(name, [shared = shared_, body = std::move(body)]() mutable {
    {
      std::lock_guard lock(shared->mutex);
      // Checked again under the mutex, since stop may come between spawn and the thread beginning;
      // the body is then skipped and never counted.
      if (shared->stopping) return;
      ++shared->running;
    }
    body();
    // What the body captured goes before the worker counts as done.
    body = nullptr;
    std::lock_guard lock(shared->mutex);
    --shared->running;
    shared->idle.notify_all();
  });
}

bool Workers::sleep_for(std::chrono::nanoseconds duration) const {
  return os::platform().clock->sleep_unless_stopped(duration, shared_->stop.get_token());
}

bool Workers::sleep_for(std::chrono::nanoseconds duration, std::stop_token wake) const {
  std::stop_source either;
  // Either source ends the combined sleep; both callbacks unregister when this function returns.
  std::stop_callback on_stop(shared_->stop.get_token(), [&either] { either.request_stop(); });
  std::stop_callback on_wake(std::move(wake), [&either] { either.request_stop(); });
  (void)os::platform().clock->sleep_unless_stopped(duration, either.get_token());
  // Only stopping makes this false, so a wake by `wake` still returns true.
  return !stopping();
}

bool Workers::stopping() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->stopping;
}

std::stop_token Workers::stop_token() const { return shared_->stop.get_token(); }

void Workers::request_stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->stop.request_stop();
}

void Workers::join() {
  request_stop();
  std::unique_lock lock(shared_->mutex);
  // Waits under the mutex the threads decrement under, so no notification between check and wait
  // is lost.
  shared_->idle.wait(lock, [this] { return shared_->running == 0; });
}

}  // namespace korvanta
