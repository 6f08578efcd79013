/*
 * Checks that ToolRouter sends `run` and `run_capturing_output` calls for the listed tool paths to
 * the simulated desktop, and sends every other call, `spawn_detached` included, to the real one.
 */
#include "platform/sim/tool_router.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace korvanta::sim {
namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(ToolRouter, NamedToolsGoToTheSimulatedDesktopAndEverythingElseRunsForReal) {
  SimDesktop simulated;
  SimDesktop real;  // stands in for the real system: it records what reaches it
  simulated.apps.set_output("/usr/bin/id", "501\n");
  real.apps.set_own_executable("/opt/Korvanta.app/Contents/MacOS/Korvanta");
  // Differs from the real path, so the `own_executable` check below shows which side answers.
  simulated.apps.set_own_executable("/somewhere/else");
  ToolRouter router(real.apps, simulated.apps, {"/usr/bin/open", "/usr/bin/id"});

  EXPECT_TRUE(router.run("/usr/bin/open", {"-b", "com.example.notes"}));
  // Only the simulated side was given this output, so a match proves the call went there.
  EXPECT_EQ(router.run_capturing_output("/usr/bin/id", {"-u"})->output, "501\n");
  EXPECT_TRUE(router.run("/usr/bin/pkill", {"-x", "KorvantaMenu"}));
  // Not in the list, so it is expected among the real side's calls.
  EXPECT_TRUE(router.spawn_detached("/opt/Korvanta.app/Contents/MacOS/KorvantaMenu", {}));

  EXPECT_EQ(simulated.apps.process_calls(), (Calls{{"/usr/bin/open", "-b", "com.example.notes"}, {"/usr/bin/id", "-u"}}));
  EXPECT_EQ(real.apps.process_calls(),
            (Calls{{"/usr/bin/pkill", "-x", "KorvantaMenu"}, {"/opt/Korvanta.app/Contents/MacOS/KorvantaMenu"}}));
  EXPECT_EQ(router.own_executable(), "/opt/Korvanta.app/Contents/MacOS/Korvanta");
}

}  // namespace
}  // namespace korvanta::sim
