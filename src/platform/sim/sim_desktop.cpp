/*
 * Assembles an os::Platform whose every primitive points into this desktop's own members, so the
 * table is only usable while the desktop lives. The screen list is kept under a mutex. A Space
 * switch updates the Spaces model before any notification is posted.
 */
#include "platform/sim/sim_desktop.h"

namespace korvanta::sim {

os::Platform SimDesktop::platform() { return platform(clock, threads); }

os::Platform SimDesktop::platform(os::Clock& clock_to_use, os::Threads& threads_to_use) {
  os::Platform primitives;
  primitives.screens = this;
  primitives.clock = &clock_to_use;
  primitives.threads = &threads_to_use;
  primitives.spaces_library = &spaces;
  primitives.users = &users;
  // Rebinds the applications to the chosen clock, so a later call with another clock also changes
  // the time the applications see.
  apps.use_clock(clock_to_use);
  primitives.accessibility = &apps;
  primitives.applications = &apps;
  primitives.processes = &apps;
  primitives.event_taps = &taps;
  primitives.input_monitoring = &taps;
  primitives.own_application = &own_app;
  primitives.notifications = &notifications;
  return primitives;
}

std::vector<os::ScreenRecord> SimDesktop::screens() {
  std::lock_guard lock(mutex_);
  return screens_;
}

void SimDesktop::set_screens(std::vector<os::ScreenRecord> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

bool SimDesktop::switch_space(std::size_t display, const std::string& space) {
  if (!spaces.switch_space(display, space)) return false;
  notifications.post(os::NotificationCenter::distributed, os::kSpaceChangedNotification);
  notifications.post(os::NotificationCenter::local, os::kActiveSpaceChangedNotification);
  return true;
}

}  // namespace korvanta::sim
