/*
 * Simulates keyboard taps and run loops over one mutex-guarded entry queue and a condition
 * variable that every state change notifies. A tap from create_keyboard_tap is wrapped by
 * create_run_loop_source and attached with add_source to the calling thread's loop. run then pops
 * entries until it is stopped or left without sources, handing each entry to the valid, enabled
 * taps with the mutex released. The wait_until helpers block on the same condition variable.
 */
#include "platform/sim/sim_event_taps.h"

#include <algorithm>
#include <utility>

namespace korvanta::sim {

// valid turns false only on a tear-down, after which add_source no longer accepts the tap's
// source; enabled is flipped by enable_tap and by a disable entry.
struct SimEventTaps::SimTap final : os::TapObject {
  int id = 0;
  os::TapCallback callback;
  bool enabled = true;
  bool valid = true;
};

struct SimEventTaps::SimSource final : os::RunLoopSourceObject {
  int id = 0;
  std::shared_ptr<SimTap> tap;
};

struct SimEventTaps::SimLoop final : os::RunLoopObject {
  std::vector<std::shared_ptr<SimSource>> sources;
  bool stop_pending = false;
  bool running = false;
};

namespace {

// Gives null for a null handle or one of another implementation, which each seam method below
// treats as a no-op or a failure.
template <class T, class Handle>
std::shared_ptr<T> as(const Handle& handle) {
  return std::dynamic_pointer_cast<T>(handle);
}

const char* location_name(os::TapLocation location) {
  return location == os::TapLocation::session ? "session" : "hid";
}

}  // namespace

void SimEventTaps::set_listen_access(os::ListenAccess access) {
  std::lock_guard lock(mutex_);
  access_ = access;
}

void SimEventTaps::fail_create(os::TapLocation location, bool fails) {
  std::lock_guard lock(mutex_);
  (location == os::TapLocation::session ? fail_session_ : fail_hid_) = fails;
}

void SimEventTaps::fail_sources(int count) {
  std::lock_guard lock(mutex_);
  failing_sources_ = count;
}

void SimEventTaps::queue(Entry entry) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(entry);
  }
  changed_.notify_all();
}

void SimEventTaps::inject(const os::TapEvent& event) { queue({Act::key, event}); }

void SimEventTaps::disable_taps(os::TapEventType reason) { queue({Act::disable, {reason, 0, 0}}); }

void SimEventTaps::tear_down_taps() { queue({Act::tear_down, {}}); }

void SimEventTaps::post_keyboard_event(const os::TapEvent& event) { inject(event); }

std::vector<SimEventTaps::Delivery> SimEventTaps::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

std::vector<std::string> SimEventTaps::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void SimEventTaps::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

std::size_t SimEventTaps::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::vector<os::TapEvent> SimEventTaps::queued_keys() const {
  std::lock_guard lock(mutex_);
  std::vector<os::TapEvent> keys;
  for (const Entry& entry : queue_) {
    if (entry.act == Act::key) keys.push_back(entry.event);
  }
  return keys;
}

bool SimEventTaps::runs_enabled_tap() const {
  for (const auto& [_, loop] : loops_) {
    if (!loop->running) continue;
    for (const auto& source : loop->sources) {
      if (source->tap->enabled && source->tap->valid) return true;
    }
  }
  return false;
}

bool SimEventTaps::wait_until_running(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return runs_enabled_tap(); });
}

bool SimEventTaps::wait_until_delivered(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // handling_ covers the span where an entry is popped but its callbacks still run, so an empty
  // queue alone does not mean delivered.
  return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !handling_; });
}

os::ListenAccess SimEventTaps::listen_access() {
  std::lock_guard lock(mutex_);
  return access_;
}

os::Tap SimEventTaps::create_keyboard_tap(os::TapLocation location, os::TapCallback callback) {
  std::lock_guard lock(mutex_);
  const bool fails = location == os::TapLocation::session ? fail_session_ : fail_hid_;
  if (fails) {
    journal_.push_back(std::string("create ") + location_name(location) + " failed");
    return nullptr;
  }
  auto tap = std::make_shared<SimTap>();
  // Ids count up from 1 across both locations; a failed create consumes none, and a source reuses
  // its tap's id.
  tap->id = next_id_++;
  tap->callback = std::move(callback);
  journal_.push_back(std::string("create ") + location_name(location) + " " + std::to_string(tap->id));
  return tap;
}

void SimEventTaps::enable_tap(const os::Tap& handle, bool enabled) {
  auto tap = as<SimTap>(handle);
  if (!tap) return;
  {
    std::lock_guard lock(mutex_);
    tap->enabled = enabled;
    journal_.push_back("enable " + std::to_string(tap->id) + (enabled ? " true" : " false"));
  }
  changed_.notify_all();
}

void SimEventTaps::on_next_source(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  on_next_source_ = std::move(action);
}

os::RunLoopSource SimEventTaps::create_run_loop_source(const os::Tap& handle) {
  // The scripted action is taken under the lock but run outside it, so it may call back into this
  // object without deadlocking; the exchange makes it fire once.
  std::function<void()> action;
  {
    std::lock_guard lock(mutex_);
    action = std::exchange(on_next_source_, nullptr);
  }
  if (action) action();
  auto tap = as<SimTap>(handle);
  std::lock_guard lock(mutex_);
  // Each failed request spends one pending failure, so after fail_sources(2) the next two calls
  // fail and the third succeeds. A null or foreign tap also fails, spending a count only if one is
  // pending.
  if (!tap || failing_sources_ > 0) {
    if (failing_sources_ > 0) --failing_sources_;
    journal_.push_back("source failed");
    return nullptr;
  }
  auto source = std::make_shared<SimSource>();
  source->id = tap->id;
  source->tap = tap;
  journal_.push_back("source " + std::to_string(source->id));
  return source;
}

os::RunLoop SimEventTaps::current_run_loop() {
  std::lock_guard lock(mutex_);
  // operator[] inserts an empty slot on a thread's first call; the loop made there stays that
  // thread's loop for the object's life.
  auto& loop = loops_[std::this_thread::get_id()];
  if (!loop) loop = std::make_shared<SimLoop>();
  return loop;
}

void SimEventTaps::add_source(const os::RunLoop& handle, const os::RunLoopSource& source_handle) {
  auto loop = as<SimLoop>(handle);
  auto source = as<SimSource>(source_handle);
  if (!loop || !source) return;
  {
    std::lock_guard lock(mutex_);
    // A torn-down tap's source is not added, though the add is still journalled; running that loop
    // with no other sources ends at once.
    if (source->tap->valid) loop->sources.push_back(source);
    journal_.push_back("add " + std::to_string(source->id));
  }
  changed_.notify_all();
}

void SimEventTaps::remove_source(const os::RunLoop& handle, const os::RunLoopSource& source_handle) {
  auto loop = as<SimLoop>(handle);
  auto source = as<SimSource>(source_handle);
  if (!loop || !source) return;
  {
    std::lock_guard lock(mutex_);
    std::erase(loop->sources, source);
    journal_.push_back("remove " + std::to_string(source->id));
  }
  changed_.notify_all();
}

void SimEventTaps::stop(const os::RunLoop& handle) {
  auto loop = as<SimLoop>(handle);
  if (!loop) return;
  {
    std::lock_guard lock(mutex_);
    loop->stop_pending = true;
    journal_.push_back("stop");
  }
  changed_.notify_all();
}

void SimEventTaps::run(const os::RunLoop& handle) {
  auto loop = as<SimLoop>(handle);
  if (!loop) return;
  std::unique_lock lock(mutex_);
  journal_.push_back("run");
  loop->running = true;
  changed_.notify_all();
  // A pending stop wins, then an empty source list ends the loop, and only then does it wait. The
  // stop flag is cleared so the loop can run again.
  while (true) {
    if (loop->stop_pending) {
      loop->stop_pending = false;
      journal_.push_back("run stopped");
      break;
    }
    if (loop->sources.empty()) {
      journal_.push_back("run ended");
      break;
    }
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const Entry entry = queue_.front();
    queue_.pop_front();
    handling_ = true;
    // handle_entry may drop and retake the lock, so other threads can queue, stop or add sources
    // meanwhile; the next pass sees those changes.
    handle_entry(entry, *loop, lock);
    handling_ = false;
    changed_.notify_all();
  }
  loop->running = false;
  changed_.notify_all();
}

void SimEventTaps::handle_entry(const Entry& entry, SimLoop& loop, std::unique_lock<std::mutex>& lock) {
  std::vector<std::shared_ptr<SimTap>> taps;
  for (const auto& source : loop.sources) {
    if (source->tap->valid && source->tap->enabled) taps.push_back(source->tap);
  }
  switch (entry.act) {
    case Act::tear_down:
      // With every tap invalid and no sources left, the next pass of run ends with "run ended".
      for (const auto& source : loop.sources) source->tap->valid = false;
      loop.sources.clear();
      journal_.push_back("tear down");
      return;
    case Act::disable:
      // Taps are disabled before their callbacks hear the reason, so a callback that wants more
      // keys must re-enable its tap.
      for (const auto& tap : taps) tap->enabled = false;
      journal_.push_back("disable");
      lock.unlock();
      for (const auto& tap : taps) tap->callback(entry.event);
      lock.lock();
      return;
    case Act::key: {
      // Callbacks run in source order, and the first that returns remove stops the rest and marks
      // the key as not reaching the applications. A key with no enabled taps is still recorded, as
      // reached.
      bool reached = true;
      lock.unlock();
      for (const auto& tap : taps) {
        if (tap->callback(entry.event) == os::TapVerdict::remove) {
          reached = false;
          break;
        }
      }
      lock.lock();
      deliveries_.push_back({entry.event, reached, std::this_thread::get_id()});
      return;
    }
  }
}

}  // namespace korvanta::sim
