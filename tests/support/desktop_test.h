#pragma once
// The base of tests that run on a simulated desktop: a temporary HOME, an empty simulated desktop
// and its primitives installed as the platform, all for the life of one test. Members are built in
// that order and torn down in reverse. Tests script the desktop (screens, applications, Spaces)
// in their own constructor or body. The process's Space state starts empty with each test.
#include <filesystem>

#include <gtest/gtest.h>

#include "macos/spaces.h"
#include "platform/os/platform.h"
#include "platform/sim/sim_desktop.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace korvanta::testing_support {

class DesktopTest : public ::testing::Test {
 protected:
  // Where the program keeps workspace.json under the temporary home.
  std::filesystem::path file() const { return home.app_data() / "workspace.json"; }

  TempHome home;
  sim::SimDesktop desktop;
  sim::SimApplications& apps = desktop.apps;
  os::ScopedPlatform use{desktop.platform()};
  SpaceState spaces;
};

}  // namespace korvanta::testing_support
