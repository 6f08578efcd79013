/*
 * Checks that, once the demo desktop fixture is installed as the platform, the open, launchctl and
 * id tools run through the platform's processes go to the simulated desktop's apps, which record
 * each call with its arguments.
 */
#include "program/process.h"

#include <gtest/gtest.h>

#include "startup/autostart.h"
#include "workspace_ops/rehydrate.h"

namespace korvanta::sim {
namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(ToolRouter, TheProgramLeavesOnlyTheMacosToolsToTheSimulatedDesktop) {
  Process process;
  ASSERT_TRUE(install_platform(process, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"));
  os::Processes& processes = *os::platform().processes;
  for (const char* tool : {kOpenTool, kLaunchctlTool, kIdTool}) EXPECT_TRUE(processes.run(tool, {"-x"})) << tool;
  EXPECT_EQ(process.desktop.apps.process_calls(),
            (Calls{{kOpenTool, "-x"}, {kLaunchctlTool, "-x"}, {kIdTool, "-x"}}));
  // A path that is none of those tools gets the system's own error text for a missing file.
  EXPECT_EQ(processes.run("/nonexistent/KorvantaMenu", {}), fail("No such file or directory"));
  // own_executable answers the running test binary.
  EXPECT_EQ(std::filesystem::path(*processes.own_executable()).filename(), "korvanta_tests");
}

}  // namespace
}  // namespace korvanta::sim
