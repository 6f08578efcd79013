/*
 * Exercises the window and workspace commands against the operations fixture's simulated apps, two
 * displays and their Spaces. `call` dispatches by name with the headless shell and the overlay
 * chrome, but with no trigger or tap. Replies are compared as exact JSON text where key order
 * matters. The live workspace (`live`) is compared with the one on disk (`saved`, `file`), which
 * tells commands that save apart from those that only change memory. The restore seam records each
 * focus snapshot restored and whether the workspace write lock was free at that moment, so the
 * tests can check that restoring happens outside the lock.
 */
#include "commands/window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "core/workspace_snapshot.h"
#include "macos/spaces.h"
#include "shell/headless_shell.h"
#include "support/ops_desktop.h"
#include "support/page_commands.h"

namespace korvanta {
namespace {

using nlohmann::json;
using Events = std::vector<std::pair<std::string, std::string>>;

// The operations fixture behind AppState, two displays (1920 x 1080, then 1280 x 1024 to its
// right) and a headless shell that records the events sent to the pages.
class WindowCommands : public testing_support::OpsDesktop, public testing_support::PageCommands {
 protected:
  // Display 1 sits to the right of display 0, starting at y 56 in both of its frames. The reply
  // below nonetheless lists it at y 0.0, so the reported displays are not these frames copied as
  // given.
  WindowCommands() : PageCommands(workspace) {
    desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, "Main"},
                         {{1920, 56, 1280, 1024}, {1920, 56, 1280, 1024}, "Side"}});
    // Display 0 has Spaces S1 and S2 and display 1 has S3. `switch_space` changes which of these a
    // display shows, and the snapshot test below reads that back.
    desktop.spaces.set_display_spaces({{"S1", {"S1", "S2"}}, {"S3", {"S3"}}});
  }

  Result<std::string> call(std::string_view name, const json& args = json::object()) {
    return testing_support::call_command(name, args,
                                         {state, operations, seams, spaces, &shell, nullptr, nullptr, &overlay});
  }

  // Returns a copy taken under the read lock, so callers can compare it without holding the lock.
  Workspace live() { return *state.workspace->read(); }

  // Each entry reads like "701, unlocked": the snapshot's pid, then whether a write lock could be
  // taken during the restore.
  std::vector<std::string> restored;  // the snapshots restored, and whether the lock was free then
  CommandSeams seams{.restore_focus_snapshot = [this](const FocusSnapshot& snapshot) {
    // The lock from `try_write` is a temporary and is released at the end of this statement, so
    // probing does not block the command that called the seam.
    const bool free = state.workspace->try_write().owns_lock();
    restored.push_back(std::to_string(snapshot.pid) + (free ? ", unlocked" : ", locked"));
  }};
  shell::HeadlessShell shell{desktop.clock};
  OverlayTriggerState trigger;
  DockState dock;
  OverlayChrome overlay{shell, state, dock, trigger};
};

// The stored Space snapshot overrides what the simulated window server would say, and the command
// writes the resulting active Space into the live workspace without creating the file.
TEST_F(WindowCommands, SnapshotAnswersInDeclaredOrderAndFollowsTheStoredSpacesWithoutSaving) {
  // The stored snapshot says display 0 shows S2 now; the window server is not asked again.
  replace_space_snapshot(spaces, {{0, "S2"}, {1, "S3"}});
  auto reply = call("get_workspace_snapshot", {{"includeOpenWindows", false}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(reply->starts_with(R"({"workspace":{"id":"ws","name":"Default","screens":[{"id":"main","name":)"))
      << *reply;
  const json snapshot = json::parse(*reply);
  EXPECT_EQ(snapshot["open_windows"], json::array());
  EXPECT_EQ(snapshot["workspace"]["screens"][0]["active_space_uuid"], "S2");
  EXPECT_EQ(snapshot["workspace"]["screens"][0]["layers"][0]["sections"][0]["id"], "stored");
  EXPECT_EQ(live().screens[0].active_space_uuid, "S2");
  EXPECT_FALSE(std::filesystem::exists(file())) << "the snapshot never saves";

  // Taking the tail from the `intercept_cmd_tab` key onward pins the order of everything after the
  // workspace: `open_windows`, `displays`, `accessibility_trusted`, then `digest`.
  const std::string tail = reply->substr(reply->find(R"("intercept_cmd_tab":false,"layout_setup_done":false},"open_windows")"));
  EXPECT_EQ(tail,
            R"("intercept_cmd_tab":false,"layout_setup_done":false},"open_windows":[],"displays":[)"
            R"({"index":0,"x":0.0,"y":0.0,"width":1920.0,"height":1080.0,"name":"Main"},)"
            R"({"index":1,"x":1920.0,"y":0.0,"width":1280.0,"height":1024.0,"name":"Side"}],)"
            R"("accessibility_trusted":true,"digest":")" + snapshot["digest"].get<std::string>() + R"("})");
  // A frame at x 960 with width 960 is the right half of the 1920-wide main display, where the
  // section holding app a43 is laid out.
  EXPECT_NE(reply->find(R"("x":960.0,"y":0.0,"width":960.0,"height":1080.0,"apps":[{"id":"a43")"),
            std::string::npos);

  // Windows are listed by default and with null; without Accessibility the list is empty.
  for (const json& args : {json::object(), json{{"includeOpenWindows", nullptr}}}) {
    auto listed = call("get_workspace_snapshot", args);
    ASSERT_TRUE(listed.has_value());
    // `ordered_json` keeps the reply's key order, so `dump` checks both the values and the order
    // of the window fields.
    const nlohmann::ordered_json windows = nlohmann::ordered_json::parse(*listed)["open_windows"];
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].dump(),
              R"({"pid":700,"bundle_id":"com.example.editor","app_name":"Editor","title":"notes",)"
              R"("window_index":0,"cg_window_id":42,"x":5.0,"y":5.0,"width":100.0,"height":100.0})");
  }
  // Without Accessibility the window list is empty and the flag in the reply says false.
  apps.set_trusted(false);
  const json untrusted = json::parse(call("get_workspace_snapshot").value());
  EXPECT_EQ(untrusted["open_windows"], json::array());
  EXPECT_EQ(untrusted["accessibility_trusted"], false);
}

// The digest names the desktop the snapshot shows: unchanged, the same digest (the one a trigger
// carries); any change the overlay draws from, another.
TEST_F(WindowCommands, TheSnapshotsDigestChangesWithTheDesktopAndOnlyWithIt) {
  // Snapshots without open windows, so only the desktop state listed below can move the digest.
  auto digest = [&] { return json::parse(call("get_workspace_snapshot", {{"includeOpenWindows", false}}).value())["digest"]; };
  const json first = digest();
  ASSERT_TRUE(first.is_string());
  EXPECT_EQ(first.get<std::string>().size(), 16u);
  EXPECT_EQ(digest(), first);
  // The digest the overlay helper computes must equal the one the command reports, because a
  // trigger carries it and a page compares the two.
  EXPECT_EQ(overlay_snapshot_digest(state, spaces), first.get<std::string>());

  std::vector<json> seen{first};
  // Changes accumulate in order, and each one must yield a digest not seen before. Checking
  // against every earlier digest, and not only the last, also catches a change that flips back to
  // an older value.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"active layer", [&] { state.workspace->write()->screens[0].active_layer = 1; }},
      {"Space", [&] { replace_space_snapshot(spaces, {{0, "S2"}, {1, "S3"}}); }},
      {"displays", [&] { desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, "Main"}}); }},
      {"Accessibility", [&] { apps.set_trusted(false); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    const json now = digest();
    EXPECT_EQ(std::ranges::find(seen, now), seen.end()) << what;
    seen.push_back(now);
  }
}

// With no stored Space snapshot the command asks the simulated Spaces, applies S2 to display 0,
// and stores the result for later calls.
TEST_F(WindowCommands, SnapshotQueriesTheSpacesWhenNoneAreStored) {
  desktop.spaces.switch_space(0, "S2");
  ASSERT_TRUE(call("get_workspace_snapshot", {{"includeOpenWindows", false}}).has_value());
  EXPECT_EQ(live().screens[0].active_space_uuid, "S2");
  EXPECT_EQ(read_space_snapshot(spaces), (SpaceSnapshot{{0, "S2"}, {1, "S3"}}));
}

// In the reply the name field equals the bundle id and `shortcut_key` is the app's key within the
// section; the side screen's section 1 lists nothing.
TEST_F(WindowCommands, ListSectionAppsAndTheLookupFailures) {
  EXPECT_EQ(call("list_section_apps", {{"screenId", "main"}, {"sectionKey", 2}}),
            R"([{"id":"a43","bundle_id":"com.example.term","name":"com.example.term","pid":701,"window_index":0,)"
            R"("window_title":"","cg_window_id":43,"shortcut_key":1}])");
  EXPECT_EQ(call("list_section_apps", {{"screenId", "side"}, {"sectionKey", 1}}), "[]");

  // With display 1's active layer set to 4, the layer lookup for that screen fails, which is what
  // the "side" case expects.
  state.workspace->write()->screens[1].active_layer = 4;
  struct Case {
    json args;
    const char* error;
  };
  // Lookups fail in order: screen id, then active layer, then section key. Both commands give the
  // same messages, and only `focus_app_in_section` goes on to look up the app key.
  const Case cases[] = {
      {{{"screenId", "nope"}, {"sectionKey", 1}, {"appKey", 1}}, "Unknown screen nope"},
      {{{"screenId", "side"}, {"sectionKey", 1}, {"appKey", 1}}, "No active layer"},
      {{{"screenId", "main"}, {"sectionKey", 7}, {"appKey", 1}}, "No section with key 7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("list_section_apps", c.args).error(), c.error) << c.args;
    EXPECT_EQ(call("focus_app_in_section", c.args).error(), c.error) << c.args;
  }
  EXPECT_EQ(call("focus_app_in_section", {{"screenId", "main"}, {"sectionKey", 1}, {"appKey", 5}}).error(),
            "No app with key 5 in section");
}

// Clearing the stored pid forces the lookup by bundle id. The app is then tiled to the section's
// right half, brought to the front, and the pid it was found under is saved.
TEST_F(WindowCommands, FocusAppInSectionTilesFocusesAndSaves) {
  // No recorded pid: the running copy is found by bundle id.
  state.workspace->write()->screens[0].layers[0].sections[1].apps[0].pid.reset();
  auto reply = call("focus_app_in_section", {{"screenId", "main"}, {"sectionKey", 2}, {"appKey", 1}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "null");
  EXPECT_EQ(apps.frontmost_pid(), 701);
  EXPECT_EQ(frame_of(701, 43), (os::Rect{960, 0, 960, 1080}));
  EXPECT_EQ(live().screens[0].layers[0].sections[1].apps[0].pid, 701);
  EXPECT_EQ(saved().screens[0].layers[0].sections[1].apps[0].pid, 701);
  EXPECT_TRUE(restored.empty());

  // The focus snapshot is restored only in the window it was taken in, and stays stored.
  const std::vector<FocusNode> path = {{"AXTextArea", "", "", 0}};
  const json args = {{"screenId", "main"}, {"sectionKey", 2}, {"appKey", 1}};
  // These snapshots differ from the focused window by pid, by window index, or by an empty focus
  // path, and none of them triggers a restore.
  for (const FocusSnapshot& other : {FocusSnapshot{700, 0, path}, FocusSnapshot{701, 1, path}, FocusSnapshot{701, 0, {}}}) {
    state.focus_snapshot.set(other);
    ASSERT_EQ(call("focus_app_in_section", args), "null");
  }
  EXPECT_TRUE(restored.empty());
  state.focus_snapshot.set(FocusSnapshot{701, 0, path});
  ASSERT_EQ(call("focus_app_in_section", args), "null");
  // The restore ran once, with the lock free, and it leaves the snapshot stored for the next
  // focus.
  EXPECT_EQ(restored, std::vector<std::string>{"701, unlocked"});
  EXPECT_TRUE(state.focus_snapshot.get().has_value());
}

// Mail is installed without a window, so the command launches it, then finds no cg window id and
// rejects without saving.
TEST_F(WindowCommands, FocusAppInSectionLaunchesThenRejectsAWindowlessApp) {
  apps.install_bundle({"com.example.mail", "Mail"});
  AppInstance mail = testing_support::assigned("m", "com.example.mail", std::nullopt, 0, 3);
  state.workspace->write()->screens[0].layers[0].sections[0].apps.push_back(mail);

  auto reply = call("focus_app_in_section", {{"screenId", "main"}, {"sectionKey", 1}, {"appKey", 3}});
  EXPECT_EQ(reply.error(), "No cg_window_id for app key 3 in section 1");
  EXPECT_TRUE(apps.pid_of_bundle("com.example.mail").has_value()) << "launched before the rejection";
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(WindowCommands, RehydrateHoldsTheWriteLockAndAnswersItsLinesOrTheAccessibilityRejection) {
  // Mail's bundle carries a 1200 ms value and a window 601. The two timed reads below, at 100 ms
  // and 1000 ms, are expected to land while rehydrate is still running.
  apps.install_bundle({"com.example.mail", "Mail", 0, std::chrono::milliseconds(1200), sim::SimWindow{601, "Inbox", "AXWindow", {5, 5, 300, 200}}});
  state.workspace->write()->screens[0].layers[0].sections[0].apps.push_back(
      testing_support::assigned("m", "com.example.mail", std::nullopt, 601, 3));

  // Without Accessibility, rehydrate rejects before launching anything, and leaves both the live
  // workspace and the file unchanged.
  apps.set_trusted(false);
  const Workspace before = live();
  EXPECT_EQ(call("rehydrate").error(),
            "Accessibility permission required. Enable Korvanta in System Settings → Privacy & Security → "
            "Accessibility, then relaunch.");
  EXPECT_FALSE(apps.pid_of_bundle("com.example.mail").has_value());
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(std::filesystem::exists(file()));

  apps.set_trusted(true);
  std::vector<bool> read_while_waiting;
  // Each callback on the simulated clock tries to take a read lock; false means rehydrate still
  // held the write lock when it fired.
  for (auto after : {std::chrono::milliseconds(100), std::chrono::milliseconds(1000)}) {
    desktop.clock.at(desktop.clock.elapsed() + after,
                     [this, &read_while_waiting] { read_while_waiting.push_back(state.workspace->try_read().owns_lock()); });
  }
  auto reply = call("rehydrate");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(read_while_waiting, (std::vector<bool>{false, false})) << "no reader gets in while the apps start";
  const std::string mail = std::to_string(apps.pid_of_bundle("com.example.mail").value());
  // One line per app in section order, with a "Launching" line before the app that had to be
  // started.
  EXPECT_EQ(json::parse(*reply), json::array({"Tiled com.example.editor (pid 700 cg 42), section left",
                                              "Launching com.example.mail",
                                              "Tiled com.example.mail (pid " + mail + " cg 601), section left",
                                              "Tiled com.example.term (pid 701 cg 43), section right"}));
  // Mail was appended after the section's first app, so index 1 holds it and its new pid is saved.
  EXPECT_EQ(saved().screens[0].layers[0].sections[0].apps[1].pid, std::stoi(mail));
}

TEST_F(WindowCommands, FocusAppByPid) {
  ASSERT_EQ(call("focus_app_by_pid", {{"pid", 701}}), "null");
  EXPECT_EQ(apps.frontmost_pid(), 701);
  EXPECT_EQ(call("focus_app_by_pid", {{"pid", 9}}).error(), "No open window with cg id for pid 9");
  apps.set_trusted(false);
  EXPECT_FALSE(call("focus_app_by_pid", {{"pid", 701}}).has_value());
}

// Bounds are the union of all display frames as x, y, width, height, with 1920 x 1080 at the
// origin for no displays. In the third case, a spans x 0..1920 and y 25..1080, and b spans x
// -1280..0 and y -200..824, giving -1280, -200, 3200, 1280.
TEST_F(WindowCommands, VirtualDesktopBounds) {
  struct Case {
    std::vector<DisplayInfo> displays;
    std::array<double, 4> bounds;
  };
  const Case cases[] = {
      {{}, {0, 0, 1920, 1080}},
      {{{0, 0, 0, 1920, 1080, "a"}, {1, 1920, 0, 1440, 900, "b"}}, {0, 0, 3360, 1080}},
      {{{0, 0, 25, 1920, 1055, "a"}, {1, -1280, -200, 1280, 1024, "b"}}, {-1280, -200, 3200, 1280}},
      {{{0, 0, 0, 1920, 1080, "a"}, {1, 0, 1080, 2560, 1440, "b"}}, {0, 0, 2560, 2520}},
  };
  for (const Case& c : cases) EXPECT_EQ(virtual_desktop_bounds(c.displays), c.bounds) << c.displays.size();

  // The fixture's displays span x 0..1920 and 1920..3200, and y 0..1080 and 56..1080, so the union
  // is 3200 x 1080.
  EXPECT_EQ(call("get_virtual_desktop_bounds"), "[0.0,0.0,3200.0,1080.0]");
}

// An unknown screen id marks nothing but still saves, and no id marks the first screen. The
// workspace-wide flag turns true only once the side screen is marked too, which also marks its
// first desktop.
TEST_F(WindowCommands, MarkLayoutSetupDoneAndTheInterceptionSwitchSave) {
  ASSERT_EQ(call("mark_layout_setup_done", {{"screenId", "nope"}}), "null");
  EXPECT_FALSE(saved().screens[0].layout_setup_done) << "an unknown id marks nothing but still saves";
  ASSERT_EQ(call("mark_layout_setup_done"), "null");
  EXPECT_TRUE(saved().screens[0].layout_setup_done) << "no id: the first screen";
  EXPECT_FALSE(saved().layout_setup_done);
  ASSERT_EQ(call("mark_layout_setup_done", {{"screenId", "side"}}), "null");
  EXPECT_TRUE(saved().layout_setup_done);
  EXPECT_TRUE(saved().screens[1].desktops[0].layout_setup_done);

  ASSERT_EQ(call("set_intercept_cmd_tab", {{"enabled", true}}), "null");
  EXPECT_EQ(call("get_intercept_cmd_tab"), "true");
  EXPECT_TRUE(saved().intercept_cmd_tab);

  // The in-memory switch takes the new value before the save fails, so the command errors while
  // both the getter and the live workspace already read false.
  std::filesystem::remove(file());
  break_the_file();
  EXPECT_EQ(call("set_intercept_cmd_tab", {{"enabled", false}}).error(), "write workspace: Is a directory");
  EXPECT_EQ(call("get_intercept_cmd_tab"), "false") << "the switch keeps the new value";
  EXPECT_FALSE(live().intercept_cmd_tab);
}

// A failed write leaves the live workspace as it was, and a successful one installs exactly what
// was written. The stored switch follows the page, but the running `intercept_cmd_tab` flag does
// not. A workspace missing a screen id is rejected at argument parsing, before anything changes.
TEST_F(WindowCommands, SaveWorkspaceInstallsOnlyWhatWasWritten) {
  Workspace given = workspace;
  given.name = "Given";
  given.intercept_cmd_tab = true;
  const json given_json = to_value(given);

  break_the_file();
  EXPECT_EQ(call("save_workspace_cmd", {{"workspace", given_json}}).error(), "write workspace: Is a directory");
  EXPECT_EQ(live().name, "Default");
  std::filesystem::remove(file());

  ASSERT_EQ(call("save_workspace_cmd", {{"workspace", given_json}}), "null");
  EXPECT_EQ(live().name, "Given");
  EXPECT_EQ(saved(), live());
  EXPECT_TRUE(saved().intercept_cmd_tab);
  EXPECT_FALSE(state.intercept_cmd_tab->load()) << "the running switch is not the page's to change";

  json broken = given_json;
  broken["screens"][0].erase("id");
  auto rejected = call("save_workspace_cmd", {{"workspace", broken}});
  EXPECT_TRUE(rejected.error().starts_with("invalid args `workspace` for command `save_workspace_cmd`: "))
      << rejected.error();
  EXPECT_EQ(live().name, "Given");
}

// A failed save sends no events. On success the overlay is hidden first, then the pages get
// `overlay_hide` followed by `workspace_reset`. The new workspace has a new id and two screens,
// one per display, and is saved.
TEST_F(WindowCommands, ResetWorkspaceSavesTheDefaultsThenHidesAndTellsThePages) {
  break_the_file();
  EXPECT_FALSE(call("reset_workspace").has_value());
  EXPECT_TRUE(shell.events.empty()) << "a failed reset tells no page";
  std::filesystem::remove(file());

  ASSERT_TRUE(overlay.show_overlay_windows(true));
  ASSERT_EQ(call("reset_workspace"), "null");
  EXPECT_FALSE(shell.window("overlay-0")->visible);
  EXPECT_FALSE(trigger.overlay_visible);
  EXPECT_EQ(shell.events, (Events{{"overlay_hide", "null"}, {"workspace_reset", "null"}}));
  EXPECT_EQ(live().screens.size(), 2u);
  EXPECT_NE(live().id, "ws");
  EXPECT_EQ(saved(), live());
}

}  // namespace
}  // namespace korvanta
