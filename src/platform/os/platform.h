#pragma once
// The seam between the system's logic and the operating system. Each member is one group of
// primitives; the program installs one implementation at start and tests install a simulated desktop.
#include "platform/os/accessibility.h"
#include "platform/os/applications.h"
#include "platform/os/event_taps.h"
#include "platform/os/own_application.h"
#include "platform/os/notifications.h"
#include "platform/os/processes.h"
#include "platform/os/screens.h"
#include "platform/os/spaces_library.h"
#include "platform/os/time.h"
#include "platform/os/user_database.h"

namespace korvanta::os {

struct Platform {
  Screens* screens = nullptr;
  Clock* clock = nullptr;
  Threads* threads = nullptr;
  SpacesLibrary* spaces_library = nullptr;
  UserDatabase* users = nullptr;
  Accessibility* accessibility = nullptr;
  Applications* applications = nullptr;
  Processes* processes = nullptr;
  EventTaps* event_taps = nullptr;
  InputMonitoring* input_monitoring = nullptr;
  OwnApplication* own_application = nullptr;
  Notifications* notifications = nullptr;
};

// The installed primitives. Installing replaces the previous set whole.
Platform& platform();
void install(const Platform& primitives);

// Installs a set for the life of a scope (a test) and puts the previous one back after it.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(const Platform& primitives) : previous_(platform()) { install(primitives); }
  ~ScopedPlatform() { install(previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform previous_;
};

}  // namespace korvanta::os
