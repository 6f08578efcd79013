/*
 * Keeps observer callbacks in a map keyed by centre and name. post copies the matching list under
 * the mutex and calls the copy unlocked, so an observer added during a post is not called by that
 * post.
 */
#include "platform/sim/sim_notifications.h"

namespace korvanta::sim {

void SimNotifications::observe(os::NotificationCenter center, const std::string& name,
                               os::NotificationCallback callback) {
  std::lock_guard lock(mutex_);
  observers_[{center, name}].push_back(std::move(callback));
}

void SimNotifications::post(os::NotificationCenter center, const std::string& name) {
  // Called without the mutex held: an observer may post or observe in turn.
  std::vector<os::NotificationCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    if (auto found = observers_.find({center, name}); found != observers_.end()) callbacks = found->second;
  }
  for (const auto& callback : callbacks) callback();
}

std::size_t SimNotifications::observer_count(os::NotificationCenter center, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = observers_.find({center, name});
  // Zero for a centre and name never observed.
  return found == observers_.end() ? 0 : found->second.size();
}

}  // namespace korvanta::sim
