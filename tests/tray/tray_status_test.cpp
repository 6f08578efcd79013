/*
 * Checks how workspace_status summarises a Workspace and how tray_status_json writes a TrayStatus.
 * The first test runs a table of screen layouts through workspace_status and compares whole
 * WorkspaceStatus values, then checks where the setup flag comes from. The second pins the exact
 * JSON text, with keys in byte order, and the flags that cmd_tab_ok depends on.
 */
#include "tray/tray_status.h"

#include <gtest/gtest.h>

#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

// A 10 by 10 section with nothing assigned: it adds to section_count but not to
// assigned_section_count.
Section empty_section(const std::string& id) { return section_at(id, 0, 0, 10, 10); }
Section full_section(const std::string& id) {
  // The assignment id is derived from the section id, so several such sections stay distinct. Each
  // one counts as assigned.
  return section_at(id, 0, 0, 10, 10, 1, {assigned(id + "-app", "com.example.a", 1, 7)});
}

TEST(WorkspaceStatus, CountsTheFirstScreenAndPassthroughLooksAtEveryScreen) {
  struct Case {
    const char* what;
    std::vector<Screen> screens;
    WorkspaceStatus expected;
  };
  const Screen single = screen_of("one", {layer_of("L", {empty_section("S")})});
  const Screen two_full_layers = screen_of(
      "full", {layer_of("L1", {full_section("a"), full_section("b")}), layer_of("L2", {full_section("c"), full_section("d")})}, 1);
  // Counts come from the first screen only, as the third case shows. Passthrough turns false once
  // any screen has a second layer or a second section. screen_fully_assigned needs every layer to
  // have sections and every section to have an assignment.
  const std::vector<Case> cases = {
      {"no screens", {}, {.cmd_tab_would_passthrough = true}},
      {"one layer of one section, nothing assigned", {single},
       {.cmd_tab_would_passthrough = true, .layer_count = 1, .section_count = 1}},
      {"a second screen with two layers stops passthrough only",
       {single, screen_of("two", {layer_of("L1", {empty_section("S")}), layer_of("L2", {empty_section("T")})})},
       {.cmd_tab_would_passthrough = false, .layer_count = 1, .section_count = 1}},
      {"two layers of two sections, all assigned", {two_full_layers},
       {.active_layer = 1, .assigned_section_count = 4, .cmd_tab_would_passthrough = false, .layer_count = 2,
        .screen_fully_assigned = true, .section_count = 4}},
      {"a layer without sections is not fully assigned",
       {screen_of("gap", {layer_of("L1", {full_section("a")}), layer_of("L2", {})})},
       {.assigned_section_count = 1, .cmd_tab_would_passthrough = false, .layer_count = 2, .section_count = 1}},
      {"one empty section among full ones", {screen_of("half", {layer_of("L1", {full_section("a"), empty_section("b")})})},
       {.assigned_section_count = 1, .cmd_tab_would_passthrough = false, .layer_count = 1, .section_count = 2}},
  };
  for (const Case& c : cases) {
    Workspace workspace;
    workspace.screens = c.screens;
    // The whole struct is compared, so any field a case leaves out must come out at its default.
    EXPECT_EQ(workspace_status(workspace), c.expected) << c.what;
  }

  // The setup flag: the first screen's, else the workspace's own.
  Workspace bare;
  bare.layout_setup_done = true;
  EXPECT_TRUE(workspace_status(bare).layout_setup_done);
  bare.screens = {single};
  // Once a screen exists, its own flag, false here, wins over the workspace's true.
  EXPECT_FALSE(workspace_status(bare).layout_setup_done);
}

TEST(TrayStatusJson, KeysInByteOrderAndCmdTabOkNeedsEveryFlag) {
  TrayStatus status;
  status.cmd_tab_armed = true;
  status.tap = {.has_listen_access = true, .intercept_enabled = false, .tap_enabled = true, .tap_running = true};
  status.tap_epoch = 3;
  status.frontmost_app_name = "Editor";
  EXPECT_EQ(tray_status_json(status).dump(),
            R"({"accessibility":false,"active_layer":0,"assigned_section_count":0,"cmd_tab_armed":true,)"
            R"("cmd_tab_ok":false,"cmd_tab_would_passthrough":false,"frontmost_app_name":"Editor",)"
            R"("frontmost_bundle_id":"","layer_count":0,"layout_setup_done":false,"ok":true,)"
            R"("overlay_mode":"IDLE","overlay_visible":false,"screen_fully_assigned":false,"section_count":0,)"
            R"("tap":{"has_listen_access":true,"intercept_enabled":false,"tap_enabled":true,"tap_running":true},)"
            R"("tap_callback_count":0,"tap_cmd_tab_count":0,"tap_cmd_tab_passthrough_count":0,"tap_epoch":3,)"
            R"("tile_set_frame_count":0})");
  status.tap.intercept_enabled = true;
  // With cmd_tab_armed and all four tap flags true, cmd_tab_ok holds even though accessibility
  // stays false.
  EXPECT_TRUE(tray_status_json(status)["cmd_tab_ok"]);
  status.cmd_tab_armed = false;
  EXPECT_FALSE(tray_status_json(status)["cmd_tab_ok"]);
}

}  // namespace
}  // namespace korvanta
