#pragma once
// The simulated notification centres: a post calls every observer of that centre and name at once,
// on the posting thread, in the order they were added.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/notifications.h"

namespace korvanta::sim {

class SimNotifications final : public os::Notifications {
 public:
  void observe(os::NotificationCenter center, const std::string& name, os::NotificationCallback callback) override;
  void post(os::NotificationCenter center, const std::string& name) override;

  std::size_t observer_count(os::NotificationCenter center, const std::string& name);

 private:
  using Key = std::pair<os::NotificationCenter, std::string>;
  std::mutex mutex_;
  std::map<Key, std::vector<os::NotificationCallback>> observers_;
};

}  // namespace korvanta::sim
