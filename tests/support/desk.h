#pragma once
// A simulated desktop installed as the platform for as long as the value lives: the base of a
// test's own desk, which scripts the screens, Spaces, applications or clock in its constructor.
// Tests that also want a temporary HOME and the Space state take DesktopTest.
#include "platform/os/platform.h"
#include "platform/sim/sim_desktop.h"

namespace korvanta::testing_support {

struct Desk {
  sim::SimDesktop desktop;
  os::ScopedPlatform use{desktop.platform()};
};

}  // namespace korvanta::testing_support
