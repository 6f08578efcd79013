#pragma once
// The process owner as a test runs it inside its own process: every child process is the simulated
// desktop's, so nothing real is ended or started (set-up's menu-bar helper included), and the
// servers take free ports.
#include "platform/os/platform.h"
#include "program/process.h"

namespace korvanta::testing_support {

// For a process owner whose platform is installed already.
inline void keep_process_to_itself(Process& process) {
  os::Platform primitives = os::platform();
  primitives.processes = &process.desktop.apps;
  process.installed_platform.reset();
  process.installed_platform.emplace(primitives);
  process.mcp_address = "127.0.0.1:0";
  process.tray_address = "127.0.0.1:0";
}

}  // namespace korvanta::testing_support
