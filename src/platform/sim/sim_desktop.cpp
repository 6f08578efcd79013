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
  apps.use_clock(clock_to_use);
  primitives.accessibility = &apps;
  primitives.applications = &apps;
  primitives.processes = &apps;
  primitives.event_taps = &taps;
  primitives.input_monitoring = &taps;
  primitives.own_application = &own_app;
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

}  // namespace korvanta::sim
