#pragma once
// A fixture for the workspace operations: the base test desktop (temporary HOME, simulated desktop,
// installed platform) with three windows, and a workspace of two screens whose sections hold them.
//
// Screen "main" (0, 0, 1920 x 1080), Space S1, layers:
//   0 "two": "left" (0, 0, 960, 1080) with window 42 of pid 700, "right" (960, 0, 960, 1080) with
//            window 43 of pid 701
//   1 "one": "full" (0, 0, 1920, 1080) with window 44 of pid 700
// and a stored layer set of Space S2 whose only section "stored" (0, 0, 500, 500) holds window 44.
// Screen "side" (1920, 0, 1280 x 1024), Space S3: one layer with "side-a" and "side-b", no windows.

#include <gtest/gtest.h>

#include "state/workspace_file.h"
#include "support/desktop_test.h"
#include "support/workspace_builder.h"

namespace korvanta::testing_support {

class OpsDesktop : public DesktopTest {
 protected:
  OpsDesktop() {
    apps.add_app({700, "com.example.editor", "Editor"});
    apps.add_app({701, "com.example.term", "Term"});
    apps.add_window(700, {42, "notes", "AXWindow", {5, 5, 100, 100}});
    apps.add_window(701, {43, "shell", "AXWindow", {5, 5, 100, 100}});
    apps.add_window(700, {44, "draft", "AXWindow", {5, 5, 100, 100}});

    const AppInstance a42 = assigned("a42", "com.example.editor", 700, 42);
    const AppInstance a43 = assigned("a43", "com.example.term", 701, 43);
    const AppInstance a44 = assigned("a44", "com.example.editor", 700, 44);
    const AppInstance s44 = assigned("s44", "com.example.editor", 700, 44);
    Screen main = screen_of("main", {layer_of("two", {section_at("left", 0, 0, 960, 1080, 1, {a42}),
                                                      section_at("right", 960, 0, 960, 1080, 2, {a43})}),
                                     layer_of("one", {section_at("full", 0, 0, 1920, 1080, 1, {a44})})});
    main.width = 1920;
    main.height = 1080;
    main.active_space_uuid = "S1";
    const Layer stored = layer_of("stored", {section_at("stored", 0, 0, 500, 500, 1, {s44})});
    main.desktops = {Desktop{"S1", main.layers, 0, false}, Desktop{"S2", {stored}, 0, false}};
    Screen side = screen_of("side", {layer_of("side", {section_at("side-a", 1920, 0, 640, 1024, 1),
                                                       section_at("side-b", 2560, 0, 640, 1024, 2)})});
    side.x = 1920;
    side.width = 1280;
    side.height = 1024;
    side.active_space_uuid = "S3";
    workspace.id = "ws";
    workspace.name = "Default";
    workspace.screens = {main, side};
  }

  os::Rect frame_of(std::int32_t pid, std::uint32_t cg_window_id) const {
    return apps.window(pid, cg_window_id).value().frame;
  }

  // The workspace as workspace.json holds it now.
  Workspace saved() const { return deserialize_workspace(read_whole_file(file())).value(); }

  // Makes every later save fail with "write workspace: Is a directory".
  void break_the_file() const { std::filesystem::create_directories(file()); }

  Section& live(const std::string& screen_id, std::size_t layer, std::size_t section) {
    for (Screen& screen : workspace.screens) {
      if (screen.id == screen_id) return screen.layers.at(layer).sections.at(section);
    }
    throw std::logic_error("no screen " + screen_id);
  }

  Workspace workspace;
};

}  // namespace korvanta::testing_support
