/*
 * Tests focus_app against a simulated desktop. The fixture registers one running app with two
 * windows and an installable but not yet running bundle. It also builds a workspace whose single
 * section holds assignments that cover each way a lookup can succeed or fail. The tests check that
 * an explicit pid beats the app_id and resolves to the first assignment with that pid, and they
 * pin the error text for every failed lookup. They also check that an assignment without a pid
 * launches its bundle, stores and saves the new pid, and focuses the window once it appears.
 */
#include "workspace_ops/focus_app.h"

#include <gtest/gtest.h>

#include "support/desktop_test.h"
#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

class FocusAppTest : public testing_support::DesktopTest {
 protected:
  FocusAppTest() {
    apps.add_app({700, "com.example.editor", "Editor"});
    apps.add_window(700, {41, "a", "AXWindow", {0, 0, 300, 300}});
    apps.add_window(700, {42, "b", "AXWindow", {0, 0, 300, 300}});
    // Notes is installable but not running, so focusing the "notes" assignment has to launch it;
    // its window 601 is only found after the simulated clock moves on, as the second test shows.
    apps.install_bundle({"com.example.notes", "Notes", 2, std::chrono::seconds(1),
                         sim::SimWindow{601, "Notes", "AXWindow", {0, 0, 300, 300}}});
    // Pid 701 has no process in the simulation. "unnumbered" carries cg_window_id 0, "later"
    // carries a real id for that dead pid, and the "ghost" bundle is not installable at all.
    workspace.screens = {screen_of(
        "main", {layer_of("l0", {section_at("S", 0, 0, 100, 100, 1,
                                            {assigned("first", "com.example.editor", 700, 41),
                                             assigned("second", "com.example.editor", 700, 42),
                                             assigned("unnumbered", "com.example.editor", 701, 0),
                                             assigned("later", "com.example.editor", 701, 42),
                                             assigned("notes", "com.example.notes", std::nullopt, 601),
                                             assigned("ghost", "com.example.ghost", std::nullopt, 9)})})})};
  }
  Workspace workspace;
};

TEST_F(FocusAppTest, PidWinsAndOnlyItsFirstAssignmentCounts) {
  auto reply = focus_app(workspace, std::string("second"), 700);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"cg_window_id":41,"ok":true,"pid":700})");
  // Focusing brings the resolved window to the front of the simulated stacking order.
  EXPECT_EQ(apps.z_order().front(), 41u);

  // Pid 701's first assignment is "unnumbered", whose id 0 counts as no window. Pid 999 has no
  // assignment but gets the same wording, and "later" fails only when its windows are read.
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::int32_t>, std::string>> cases = {
      {std::nullopt, 701, "No cg_window_id for assigned pid 701"},
      {std::nullopt, 999, "No cg_window_id for assigned pid 999"},
      {std::nullopt, std::nullopt, "focus_app requires app_id or pid"},
      {"nope", std::nullopt, "Unknown app_id nope"},
      {"unnumbered", std::nullopt, "No cg_window_id for app_id unnumbered"},
      {"later", std::nullopt,
       "Cannot read AXWindows for pid 701 (AXError -25202). Grant Accessibility permission to Korvanta in "
       "System Settings > Privacy & Security > Accessibility."},
  };
  for (const auto& [app_id, pid, message] : cases) {
    auto failed = focus_app(workspace, app_id, pid);
    ASSERT_FALSE(failed.has_value()) << message;
    EXPECT_EQ(failed.error(), message);
  }
  // Without a pid the app_id decides, so "second" now yields its own window 42.
  EXPECT_EQ(focus_app(workspace, std::string("second"), std::nullopt)->dump(),
            R"({"cg_window_id":42,"ok":true,"pid":700})");
}

TEST_F(FocusAppTest, AnAssignmentWithoutPidStartsItsApplicationAndKeepsThePid) {
  auto reply = focus_app(workspace, std::string("notes"), std::nullopt);
  // The pid is read after the call because the launch inside focus_app created it.
  const std::int32_t pid = *apps.pid_of_bundle("com.example.notes");
  // The process is up before its window: focusing answers the window error, the pid stays stored.
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "No windows for pid " + std::to_string(pid));
  // apps[4] is the "notes" assignment; the launched pid is written into it even though focusing
  // failed.
  EXPECT_EQ(workspace.screens[0].layers[0].sections[0].apps[4].pid, pid);
  // The stored pid is saved to workspace.json at once, not only on a later success.
  EXPECT_TRUE(std::filesystem::exists(home.app_data() / "workspace.json"));

  // One simulated second later, window 601 exists, so the same call succeeds with the stored pid
  // and makes that process frontmost.
  desktop.clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(focus_app(workspace, std::string("notes"), std::nullopt)->dump(),
            nlohmann::json({{"cg_window_id", 601}, {"ok", true}, {"pid", pid}}).dump());
  EXPECT_EQ(apps.frontmost_pid(), pid);

  EXPECT_EQ(focus_app(workspace, std::string("ghost"), std::nullopt).error(),
            "open -b com.example.ghost exited with exit status: 1. Check the bundle identifier.");
  // A failed launch stores nothing, so the "ghost" assignment (apps[5]) keeps an empty pid.
  EXPECT_FALSE(workspace.screens[0].layers[0].sections[0].apps[5].pid.has_value());
}

}  // namespace
}  // namespace korvanta
