/*
 * Drives rehydrate_workspace, run_rehydrate, focus_app and launch_app_by_bundle_id against the
 * simulated desktop of DesktopTest, whose apps, clock and home folder each test inspects
 * afterwards. Each test builds a small workspace, runs the walk, then checks the returned log or
 * error, the pids written back into the assignments, the processes the simulator saw spawned, the
 * simulated time spent and whether the workspace file was written. Time moves only on the
 * simulated clock, so elapsed bounds and scheduled stop requests can be checked to the
 * millisecond.
 */
#include "workspace_ops/rehydrate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/desktop_test.h"
#include "support/workspace_builder.h"
#include "workspace_ops/focus_app.h"
#include "workspace_ops/operation_table.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

class RehydrateTest : public testing_support::DesktopTest {
 protected:

  // True once a file exists at the fixture's file() path; tests use it to tell whether the walk
  // reached its save step.
  bool saved() const { return std::filesystem::exists(file()); }

  // Wraps the sections in one screen "main" holding one layer, the smallest workspace the walk can
  // visit.
  static Workspace one_layer(std::vector<Section> sections) {
    Workspace workspace;
    workspace.screens = {screen_of("main", {layer_of("layer", std::move(sections))})};
    return workspace;
  }
};

// Trust is checked before anything else. With it off, the result is the fixed permission text, the
// workspace still equals its copy, no process was spawned, the bundle never started and nothing
// was saved.
TEST_F(RehydrateTest, WithoutAccessibilityNothingStartsChangesOrSaves) {
  apps.set_trusted(false);
  apps.install_bundle({"com.example.notes", "Notes"});
  Workspace workspace = one_layer({section_at("A", 0, 0, 100, 100, 1, {assigned("n", "com.example.notes", 7, 601)})});
  const Workspace before = workspace;

  auto result = rehydrate_workspace(workspace);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Accessibility permission required. Enable Korvanta in System Settings → Privacy & Security → "
            "Accessibility, then relaunch.");
  EXPECT_EQ(workspace, before);
  EXPECT_TRUE(apps.process_calls().empty());
  EXPECT_FALSE(apps.pid_of_bundle("com.example.notes"));
  EXPECT_FALSE(saved());
}

// Both assignments name the same bundle, yet only one Launching line appears, so the second reuses
// the pid just started. Its window number 0 gives the skip line instead of a tile. Both get the
// new pid written back, including the one that held the stale 4242.
TEST_F(RehydrateTest, StartsAnApplicationOnceAndTilesItsWindowWhenItAppears) {
  sim::SimBundle notes{"com.example.notes", "Notes", 3, 1200ms, sim::SimWindow{601, "Notes", "AXWindow", {1, 2, 3, 4}}};
  apps.install_bundle(notes);
  Workspace workspace = one_layer({
      section_at("Left", 0, 25, 1720, 1345, 1, {assigned("n1", "com.example.notes", std::nullopt, 601)}),
      section_at("Right", 1720, 25, 1720, 1345, 2, {assigned("n2", "com.example.notes", 4242, 0)}),
  });

  auto result = rehydrate_workspace(workspace);
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::int32_t pid = *apps.pid_of_bundle("com.example.notes");
  const std::string p = std::to_string(pid);
  EXPECT_EQ(result->dump(),
            nlohmann::json({{"log",
                             {"Launching com.example.notes", "Tiled com.example.notes (pid " + p + " cg 601), section Left",
                              "Skip tile com.example.notes — missing cg_window_id"}},
                            {"ok", true}})
                .dump());
  EXPECT_EQ(apps.window(pid, 601)->frame, (os::Rect{0, 25, 1720, 1345}));
  EXPECT_EQ(workspace.screens[0].layers[0].sections[0].apps[0].pid, pid);
  EXPECT_EQ(workspace.screens[0].layers[0].sections[1].apps[0].pid, pid);
  EXPECT_TRUE(apps.process_calls().empty()) << "the URL opened it; open -b was not needed";
  // At least the 1200ms given to the simulated bundle passes, so the walk waited for the window to
  // appear. Staying under 2s shows it did not sit out a longer wait.
  EXPECT_GE(desktop.clock.elapsed(), 1200ms);
  EXPECT_LT(desktop.clock.elapsed(), 2s);
  EXPECT_TRUE(saved());
}

TEST_F(RehydrateTest, PerAssignmentFailuresBecomeLinesAndTheWalkGoesOn) {
  // A menu-bar tool that never shows a window, a window number that no longer exists, a bundle that
  // is not installed, and a second screen whose active layer is out of range.
  apps.install_bundle({"com.example.tray", "Tray"});
  apps.add_app({300, "com.example.editor", "Editor"});
  apps.add_window(300, {11, "doc", "AXWindow", {0, 0, 50, 50}});
  Workspace workspace = one_layer({section_at(
      "Main", 0, 0, 100, 100, 1,
      {assigned("t", "com.example.tray", std::nullopt, 5), assigned("e", "com.example.editor", 12, 99),
       assigned("m", "com.example.missing", 13, 7)})});
  Screen idle = screen_of("idle", {layer_of("only", {section_at("X", 0, 0, 1, 1, 1, {assigned("i", "x", 1, 1)})})}, 3);
  workspace.screens.push_back(idle);

  // run_rehydrate returns the log lines themselves, so every per-assignment failure can be
  // compared in order; each failure became a line and the walk went on.
  auto lines = run_rehydrate(workspace);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  const std::int32_t tray = *apps.pid_of_bundle("com.example.tray");
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        "Launching com.example.tray",
                        "Timed out waiting for window of com.example.tray (pid " + std::to_string(tray) + ")",
                        "Failed to tile com.example.editor: No window with cg_window_id 99 for pid 300",
                        "Launching com.example.missing",
                        "Failed to launch com.example.missing: open -b com.example.missing exited with exit "
                        "status: 1. Check the bundle identifier.",
                    }));
  const auto& stored = workspace.screens[0].layers[0].sections[0].apps;
  EXPECT_EQ(stored[0].pid, tray) << "the pid is kept after a time-out";
  EXPECT_EQ(stored[1].pid, 300) << "the current pid replaces a stale one";
  EXPECT_EQ(stored[1].cg_window_id, 99u) << "the assignment stays";
  EXPECT_EQ(stored[2].pid, 13) << "a failed launch leaves the pid alone";
  // The second screen gets no line, and its stored pid 1 is untouched.
  EXPECT_EQ(workspace.screens[1].layers[0].sections[0].apps[0].pid, 1);
  EXPECT_EQ(apps.process_calls(), (std::vector<std::vector<std::string>>{{"/usr/bin/open", "-b", "com.example.missing"}}));
  // The lower bound holds only if the wait for the tray's window ran on until it timed out instead
  // of returning early.
  EXPECT_GE(desktop.clock.elapsed(), 15s);
  EXPECT_LT(desktop.clock.elapsed(), 21s);
}

// A plain file named Library in the temporary home makes the save fail, so the whole result is an
// error, while the launched app keeps running.
TEST_F(RehydrateTest, AFailedSaveIsTheResultButAppsStayStarted) {
  apps.install_bundle({"com.example.notes", "Notes", 0, 0ms, sim::SimWindow{601, "Notes"}});
  std::ofstream(home.path() / "Library") << "not a folder";
  Workspace workspace = one_layer({section_at("A", 0, 0, 100, 100, 1, {assigned("n", "com.example.notes", std::nullopt, 601)})});

  auto result = rehydrate_workspace(workspace);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(apps.pid_of_bundle("com.example.notes").has_value());
}

// The program stops while a wait is under way: the wait ends there, on the stop, not when its time
// runs out; the walk goes no further (the editor behind it is never moved) and workspace.json is
// not written. An application being focused that is still starting ends the same way.
TEST_F(RehydrateTest, TheProgramStoppingEndsEachWaitWhereItIs) {
  apps.install_bundle({"com.example.slow", "Slow", 1'000'000});  // never finishes starting
  apps.add_app({400, "com.example.tray", "Tray"});                  // runs, never shows a window
  apps.add_app({300, "com.example.editor", "Editor"});
  apps.add_window(300, {11, "doc", "AXWindow", {0, 0, 50, 50}});
  // Each case requests a stop at a fixed simulated time during one kind of wait. The editor queued
  // behind it is the control that shows the walk went no further.
  struct Case {
    const char* what;
    const char* bundle_id;
    std::chrono::milliseconds stop_at;
  };
  const std::vector<Case> cases = {
      {"launch wait", "com.example.slow", 1500ms},
      {"window wait", "com.example.tray", 3s},
  };
  for (const Case& c : cases) {
    const auto begun = desktop.clock.elapsed();
    std::stop_source stop;
    // The stop time is taken from this case's start, because the shared clock keeps running from
    // one case to the next.
    desktop.clock.at(begun + c.stop_at, [&stop] { stop.request_stop(); });
    Workspace workspace = one_layer({section_at(
        "Main", 0, 0, 100, 100, 1, {assigned("w", c.bundle_id, std::nullopt, 5), assigned("e", "com.example.editor", 300, 11)})});

    auto result = rehydrate_workspace(workspace, stop.get_token());
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), kProgramStopping) << c.what;
    // Elapsed time equals stop_at exactly, so the wait returned at the stop rather than at its own
    // limit.
    EXPECT_EQ(desktop.clock.elapsed() - begun, c.stop_at) << c.what;
    EXPECT_EQ(apps.window(300, 11)->frame, (os::Rect{0, 0, 50, 50})) << c.what;
    EXPECT_FALSE(saved()) << c.what;
  }

  const auto begun = desktop.clock.elapsed();
  std::stop_source stop;
  desktop.clock.at(begun + 700ms, [&stop] { stop.request_stop(); });
  Workspace workspace = one_layer({section_at("Main", 0, 0, 100, 100, 1, {assigned("s", "com.example.slow", std::nullopt, 5)})});
  // The slow bundle never finishes starting, so only the stop at 700ms can end this focus_app
  // call.
  auto focused = focus_app(workspace, std::string("s"), std::nullopt, stop.get_token());
  ASSERT_FALSE(focused.has_value());
  EXPECT_EQ(focused.error(), kProgramStopping);
  EXPECT_EQ(desktop.clock.elapsed() - begun, 700ms);
}

TEST_F(RehydrateTest, LaunchingByBundleId) {
  struct Case {
    const char* what;
    sim::SimBundle bundle;
    std::optional<std::string> spawn_error;
    std::optional<os::ExitStatus> open_status;
    std::string error;  // "" for success
    bool ran_open;
  };
  // The error texts show the route. The bundle is opened by URL first, and open -b is used when
  // there is no URL or the URL is refused; ran_open records whether the simulator saw any process
  // started.
  const std::vector<Case> cases = {
      {"opened by URL, appears on a later poll", {"b.id", "B", 10}, {}, {}, "", false},
      {"opened by URL, never appears", {"b.id", "B", 80}, {}, {}, "Launched b.id but process did not appear within 5s", false},
      {"no URL: open -b", {"b.id", "B", 2, 0ms, {}, false}, {}, {}, "", true},
      {"URL refused: open -b", {"b.id", "B", 0, 0ms, {}, true, true}, {}, {}, "", true},
      {"open -b succeeds, never appears", {"b.id", "B", 80, 0ms, {}, false}, {}, {},
       "open -b b.id succeeded but process did not appear within 5s", true},
      {"open cannot be started", {"b.id", "B", 0, 0ms, {}, false}, "No such file or directory", {},
       "failed to spawn open: No such file or directory", true},
      {"open killed", {"b.id", "B", 0, 0ms, {}, false}, {}, os::ExitStatus{true, 9},
       "open -b b.id exited with signal: 9. Check the bundle identifier.", true},
  };
  for (const Case& c : cases) {
    sim::SimDesktop fresh;
    // Installs the fresh simulator as the platform for this scope, so each case starts with an
    // empty process log and a clock at zero.
    os::ScopedPlatform scoped(fresh.platform());
    fresh.apps.install_bundle(c.bundle);
    if (c.spawn_error) fresh.apps.fail_spawn(*c.spawn_error);
    if (c.open_status) fresh.apps.set_exit_status("/usr/bin/open", *c.open_status);

    auto pid = launch_app_by_bundle_id("b.id");
    if (c.error.empty()) {
      ASSERT_TRUE(pid.has_value()) << c.what << ": " << pid.error();
      EXPECT_EQ(*pid, fresh.apps.pid_of_bundle("b.id")) << c.what;
    } else {
      ASSERT_FALSE(pid.has_value()) << c.what;
      EXPECT_EQ(pid.error(), c.error) << c.what;
    }
    EXPECT_EQ(!fresh.apps.process_calls().empty(), c.ran_open) << c.what;
    // No case waits past 5s, the limit quoted in the did-not-appear errors.
    EXPECT_LE(fresh.clock.elapsed(), 5s) << c.what;
  }

  // A running application answers at once; "" matches the first application without a bundle id.
  apps.add_app({20, "b.id", "B"});
  apps.add_app({21, "", "Nameless"});
  EXPECT_EQ(launch_app_by_bundle_id("b.id"), 20);
  EXPECT_EQ(find_running_app(""), 21);
  // Zero elapsed time shows a running app is answered from the process list without polling.
  EXPECT_EQ(desktop.clock.elapsed(), 0ns);
}

}  // namespace
}  // namespace korvanta
