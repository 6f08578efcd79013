#pragma once
// SimDesktop: an in-memory desktop that implements the OS seam. Tests script it directly; the
// running program loads it from a desktop fixture (fixtures/demo-desktop.json by default).
#include <mutex>
#include <vector>

#include "platform/os/platform.h"
#include "platform/sim/sim_applications.h"
#include "platform/sim/sim_event_taps.h"
#include "platform/sim/sim_own_application.h"
#include "platform/sim/sim_notifications.h"
#include "platform/sim/sim_spaces.h"
#include "platform/sim/sim_time.h"
#include "platform/sim/sim_users.h"

namespace korvanta::sim {

class SimDesktop final : public os::Screens {
 public:
  // The primitives of this desktop. Time and threads are virtual unless the caller passes its own.
  os::Platform platform();
  os::Platform platform(os::Clock& clock, os::Threads& threads);

  // Screens, in the system's bottom-up coordinates; the first one carries the menu bar.
  std::vector<os::ScreenRecord> screens() override;
  void set_screens(std::vector<os::ScreenRecord> screens);

  // The user switches the display at `display` to `space`, as the system does it: the Space changes,
  // then the distributed and the local centre announce it. False (and nothing posted) for no such
  // display.
  bool switch_space(std::size_t display, const std::string& space);

  SimClock clock;
  SimThreads threads;
  SimSpaces spaces;
  SimNotifications notifications;
  SimUserDatabase users;
  // Running applications, their windows, installed bundles and child processes.
  SimApplications apps{clock};
  // Keyboard taps, run loops and the Input Monitoring permission.
  SimEventTaps taps;
  // This program as an application: its policy, activations and presentation options, recorded.
  SimOwnApplication own_app;

 private:
  std::mutex mutex_;
  std::vector<os::ScreenRecord> screens_;
};

}  // namespace korvanta::sim
