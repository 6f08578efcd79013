/*
 * Tests for the workspace file: the exact pretty bytes the writer produces, its compact and value
 * forms, the reader's messages for missing, mistyped, out-of-range and duplicate keys, and the
 * save, start-up load and reset paths on a simulated desktop. Reader cases patch one minimal
 * document each and check both the text reader and the parsed-value reader against it. Fixture
 * tests run under a temporary HOME, so save and load touch only workspace.json there. They compare
 * the file's bytes with serialize_workspace or with what the test wrote, to show what was or was
 * not saved.
 */
#include "state/workspace_file.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "macos/spaces.h"
#include "platform/sim/fixture.h"
#include "platform/sim/sim_desktop.h"
#include "state/defaults.h"
#include "state/space_sets.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "util/atomic_file.h"
#include "support/desktop_test.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing_support::TempHome;

// Calls value() on the program's own reader without checking, so it is only used where the file
// must already exist.
std::string content_of(const std::filesystem::path& path) { return read_file(path).value(); }

// Binary mode keeps the given bytes exactly, including a NUL or invalid UTF-8. The parent folders
// are created first so a test can write the file before anything else has made its folder.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

Workspace small_workspace() {
  // The title mixes a tab, quotes, control characters, a slash and a backslash so the writer's
  // escaping shows in the expected bytes. The missing pid must come out as null.
  AppInstance editor{"app-1", "com.example.editor", "Editor", std::nullopt, 0, "notes\t\"draft\"\x01\x7f/\\", 77, 1};
  AppInstance term{"app-2", "com.example.term", "Term", 4242, 1, "", 78, 2};
  // A NAN height is written as null, as the expected bytes show.
  Section left{"sec-1", "Left", 1, 0, 25, 1920, NAN, {editor, term}};
  // y as a re-fit from a 956-high screen to a 1329-high display leaves it: written in the shortest
  // form that reads back the same.
  Section right{"sec-2", "Right", 2, 1920.5, (1329.0 / 956.0) * 25, 1e21, 1055, {}};
  Screen screen;
  screen.id = "scr-1";
  screen.name = "Écran";
  screen.display_index = 0;
  screen.x = 0;
  screen.y = 25;
  screen.width = 1920;
  screen.height = 1055;
  // One layer holding both sections, so the nesting screens, layers, sections, apps is exercised
  // to full depth.
  screen.layers = {Layer{"lay-1", "Layer 1", 0, {left, right}}};
  screen.active_space_uuid = "S1";
  Workspace workspace;
  workspace.id = "ws-1";
  workspace.name = "Default";
  workspace.screens = {screen};
  // Set to the non-default value so the expected bytes show the flag is written rather than
  // defaulted.
  workspace.intercept_cmd_tab = true;
  return workspace;
}

// Pins the file form: two-space indent, keys in field order rather than sorted, whole numbers with
// a trailing .0, a very large double as 1e+21. The desktops array and both layout_setup_done flags
// are written even when empty or false.
TEST(WorkspaceWriter, ExactBytesOfTheFileForm) {
  const std::string expected = R"({
  "id": "ws-1",
  "name": "Default",
  "screens": [
    {
      "id": "scr-1",
      "name": "Écran",
      "display_index": 0,
      "x": 0.0,
      "y": 25.0,
      "width": 1920.0,
      "height": 1055.0,
      "layers": [
        {
          "id": "lay-1",
          "name": "Layer 1",
          "index": 0,
          "sections": [
            {
              "id": "sec-1",
              "name": "Left",
              "shortcut_key": 1,
              "x": 0.0,
              "y": 25.0,
              "width": 1920.0,
              "height": null,
              "apps": [
                {
                  "id": "app-1",
                  "bundle_id": "com.example.editor",
                  "name": "Editor",
                  "pid": null,
                  "window_index": 0,
                  "window_title": "notes\t\"draft\"\u0001)"
                                 "\x7f"
                                 R"(/\\",
                  "cg_window_id": 77,
                  "shortcut_key": 1
                },
                {
                  "id": "app-2",
                  "bundle_id": "com.example.term",
                  "name": "Term",
                  "pid": 4242,
                  "window_index": 1,
                  "window_title": "",
                  "cg_window_id": 78,
                  "shortcut_key": 2
                }
              ]
            },
            {
              "id": "sec-2",
              "name": "Right",
              "shortcut_key": 2,
              "x": 1920.5,
              "y": 34.75418410041841,
              "width": 1e+21,
              "height": 1055.0,
              "apps": []
            }
          ]
        }
      ],
      "active_layer": 0,
      "desktops": [],
      "active_space_uuid": "S1",
      "layout_setup_done": false
    }
  ],
  "intercept_cmd_tab": true,
  "layout_setup_done": false
})";
  // The writer can fail, so the result is checked and its error printed before the bytes are
  // compared.
  auto bytes = serialize_workspace(small_workspace());
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, expected);
}

// Three other forms: a compact app array, a layers field appended to an ordered reply, and the
// plain json value.
TEST(WorkspaceWriter, CompactAndValueForms) {
  Workspace workspace = small_workspace();
  // The NAN height is replaced first because NAN never compares equal to itself, which would make
  // the read-back equality at the end fail.
  workspace.screens[0].layers[0].sections[0].height = 1055;
  const std::vector<AppInstance>& apps = workspace.screens[0].layers[0].sections[0].apps;
  EXPECT_EQ(write_app_instances_json({apps[1]}),
            R"([{"id":"app-2","bundle_id":"com.example.term","name":"Term","pid":4242,"window_index":1,)"
            R"("window_title":"","cg_window_id":78,"shortcut_key":2}])");

  // ordered_json keeps the existing "workspace" key first, so the dump shows "layers" appended
  // after it in insertion order.
  nlohmann::ordered_json reply = {{"workspace", "w"}};
  write_layers_field_json(reply, {Layer{"l", "L", 0, {}}});
  EXPECT_EQ(reply.dump(), R"({"workspace":"w","layers":[{"id":"l","name":"L","index":0,"sections":[]}]})");

  const json value = to_value(workspace);
  // An absent pid is null in the value form too, not a missing key.
  EXPECT_EQ(value["screens"][0]["layers"][0]["sections"][0]["apps"][0]["pid"], nullptr);
  const std::string compact = value.dump();
  // Plain json sorts keys alphabetically, so the value form holds the same fields as the file form
  // in a different order.
  EXPECT_TRUE(compact.starts_with(R"({"id":"ws-1","intercept_cmd_tab":true,"layout_setup_done":false,"name":"Default","screens":[{"active_layer":0,"active_space_uuid":"S1","desktops":[],"display_index":0,"height":1055.0,"id":"scr-1",)"))
      << compact;
  EXPECT_NE(compact.find(R"({"bundle_id":"com.example.term","cg_window_id":78,"id":"app-2","name":"Term","pid":4242,"shortcut_key":2,"window_index":1,"window_title":""})"),
            std::string::npos);
  // The value form reads back like the file form.
  EXPECT_EQ(workspace_from_value(value), workspace);
}

// The smallest valid document: every required key, no optional one.
json minimal_document() {
  // Whole numbers are used for x, y, width and height, so the reader must accept an integer where
  // a number is expected. The app leaves out pid, window_index, window_title and cg_window_id.
  return json::parse(R"({
    "id": "w", "name": "W",
    "screens": [{
      "id": "s", "name": "S", "display_index": 0, "x": 0, "y": 0, "width": 100, "height": 50,
      "active_layer": 0,
      "layers": [{"id": "l", "name": "L", "index": 0, "sections": [{
        "id": "c", "name": "C", "shortcut_key": 1, "x": 0, "y": 0, "width": 100, "height": 50,
        "apps": [{"id": "a", "bundle_id": "b", "name": "N", "shortcut_key": 1}]
      }]}]
    }]
  })");
}

// Every optional key left out comes back with a default rather than failing the load.
TEST(WorkspaceReader, MissingOptionalKeysTakeTheirDefaults) {
  auto workspace = deserialize_workspace(minimal_document().dump());
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_FALSE(workspace->intercept_cmd_tab);
  EXPECT_FALSE(workspace->layout_setup_done);
  const Screen& screen = workspace->screens.at(0);
  EXPECT_TRUE(screen.desktops.empty());
  EXPECT_EQ(screen.active_space_uuid, "");
  EXPECT_FALSE(screen.layout_setup_done);
  EXPECT_EQ(screen.width, 100.0) << "an integer is accepted for a number";
  const AppInstance& app = screen.layers.at(0).sections.at(0).apps.at(0);
  EXPECT_EQ(app, (AppInstance{"a", "b", "N", std::nullopt, 0, "", 0, 1}));

  json with_desktop = minimal_document();
  // A desktop carrying only its required layers key takes the defaults for its other fields.
  with_desktop["screens"][0]["desktops"] = json::parse(R"([{"layers": []}])");
  auto read = deserialize_workspace(with_desktop.dump());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->screens[0].desktops.at(0), (Desktop{"", {}, 0, false}));
}

// Errors name the path from the root, such as screens[0].layers[0], with no prefix for top-level
// keys, and the test compares them exactly.
TEST(WorkspaceReader, PatchedDocuments) {
  struct Case {
    const char* patch;  // a JSON patch applied to the minimal document
    const char* error;  // "" when the document must load
  };
  // The range messages show each integer's width. display_index is unsigned 32-bit: 4294967296,
  // one past the top, fails while 4294967295 loads. shortcut_key is 0 to 255, active_layer
  // unsigned 64-bit, and pid signed 32-bit. A whole value written with a fraction, such as 1.0, is
  // still refused.
  const std::vector<Case> cases = {
      // required keys, at every level
      {R"([{"op":"remove","path":"/id"}])", "missing field `id`"},
      {R"([{"op":"remove","path":"/screens"}])", "missing field `screens`"},
      {R"([{"op":"remove","path":"/screens/0/display_index"}])", "screens[0]: missing field `display_index`"},
      {R"([{"op":"remove","path":"/screens/0/active_layer"}])", "screens[0]: missing field `active_layer`"},
      {R"([{"op":"remove","path":"/screens/0/layers/0/index"}])", "screens[0].layers[0]: missing field `index`"},
      {R"([{"op":"remove","path":"/screens/0/layers/0/sections/0/apps"}])",
       "screens[0].layers[0].sections[0]: missing field `apps`"},
      {R"([{"op":"remove","path":"/screens/0/layers/0/sections/0/apps/0/shortcut_key"}])",
       "screens[0].layers[0].sections[0].apps[0]: missing field `shortcut_key`"},
      {R"([{"op":"add","path":"/screens/0/desktops","value":[{"space_uuid":"A"}]}])",
       "screens[0].desktops[0]: missing field `layers`"},
      // integer ranges
      {R"([{"op":"replace","path":"/screens/0/display_index","value":1.0}])",
       "invalid type for `screens[0].display_index`: expected an integer from 0 to 4294967295"},
      {R"([{"op":"replace","path":"/screens/0/display_index","value":-1}])",
       "invalid type for `screens[0].display_index`: expected an integer from 0 to 4294967295"},
      {R"([{"op":"replace","path":"/screens/0/display_index","value":4294967296}])",
       "invalid type for `screens[0].display_index`: expected an integer from 0 to 4294967295"},
      {R"([{"op":"replace","path":"/screens/0/display_index","value":4294967295}])", ""},
      {R"([{"op":"replace","path":"/screens/0/layers/0/sections/0/shortcut_key","value":256}])",
       "invalid type for `screens[0].layers[0].sections[0].shortcut_key`: expected an integer from 0 to 255"},
      {R"([{"op":"replace","path":"/screens/0/active_layer","value":-3}])",
       "invalid type for `screens[0].active_layer`: expected an integer from 0 to 18446744073709551615"},
      // pid: null is absent, fractions and out-of-range values fail
      {R"([{"op":"add","path":"/screens/0/layers/0/sections/0/apps/0/pid","value":null}])", ""},
      {R"([{"op":"add","path":"/screens/0/layers/0/sections/0/apps/0/pid","value":-2147483648}])", ""},
      {R"([{"op":"add","path":"/screens/0/layers/0/sections/0/apps/0/pid","value":1.5}])",
       "invalid type for `screens[0].layers[0].sections[0].apps[0].pid`: expected an integer from -2147483648 to 2147483647"},
      {R"([{"op":"add","path":"/screens/0/layers/0/sections/0/apps/0/pid","value":2147483648}])",
       "invalid type for `screens[0].layers[0].sections[0].apps[0].pid`: expected an integer from -2147483648 to 2147483647"},
      // null only for pid
      {R"([{"op":"add","path":"/screens/0/desktops","value":null}])",
       "invalid type for `screens[0].desktops`: expected an array"},
      {R"([{"op":"add","path":"/intercept_cmd_tab","value":null}])", "invalid type for `intercept_cmd_tab`: expected a boolean"},
      {R"([{"op":"add","path":"/screens/0/layers/0/sections/0/apps/0/window_title","value":null}])",
       "invalid type for `screens[0].layers[0].sections[0].apps[0].window_title`: expected a string"},
      // other types
      {R"([{"op":"replace","path":"/screens/0/x","value":"0"}])", "invalid type for `screens[0].x`: expected a number"},
      {R"([{"op":"replace","path":"/screens/0/layers/0","value":[]}])", "invalid type for `screens[0].layers[0]`: expected an object"},
      // unknown keys at every level, whatever their value
      {R"([{"op":"add","path":"/future","value":{"nested":[1,null]}},
           {"op":"add","path":"/screens/0/future","value":null},
           {"op":"add","path":"/screens/0/layers/0/future","value":1.5},
           {"op":"add","path":"/screens/0/layers/0/sections/0/future","value":"x"},
           {"op":"add","path":"/screens/0/layers/0/sections/0/apps/0/future","value":[]},
           {"op":"add","path":"/screens/0/desktops","value":[{"layers":[],"future":true}]}])", ""},
  };
  for (const Case& c : cases) {
    // minimal_document() is rebuilt for every case, so no patch carries over into the next.
    const json document = minimal_document().patch(json::parse(c.patch));
    auto read = deserialize_workspace(document.dump());
    // An empty expected error marks a case that must load.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(read.has_value()) << c.patch << "\n" << read.error();
    } else {
      // ASSERT returns from the whole test, so a case that loads when it should fail stops there
      // rather than reading error() from a value.
      ASSERT_FALSE(read.has_value()) << c.patch;
      EXPECT_EQ(read.error(), c.error) << c.patch;
    }
    // The parsed-value reader applies the same rules.
    EXPECT_EQ(workspace_from_value(document).has_value(), read.has_value()) << c.patch;
  }
}

// Errors found in the text itself rather than in the structure of the document.
TEST(WorkspaceReader, TextLevelErrors) {
  const std::string valid = minimal_document().dump();
  // Spaces, tabs, carriage returns and newlines are allowed on both sides of the document.
  EXPECT_TRUE(deserialize_workspace(" \t\r\n" + valid + " \n\t\r").has_value()) << "whitespace around the document";

  // Each expected error is matched as a substring. The NUL cases show the reader goes on past a
  // NUL, printing it as <U+0000>, instead of treating it as the end. A leading byte order mark is
  // refused as an invalid literal, not skipped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {valid + " {}", "parse error"},
      {valid + "x", "parse error"},
      {R"({"id": "w", "name": "W", "screens": [], "name": "again"})", "duplicate field `name`"},
      {R"({"id": "w", "name": "W", "screens": [{"id": "s", "id": "t"}]})", "duplicate field `id`"},
      {"[]", "invalid type for `workspace`: expected an object"},
      {"", "parse error"},
      {valid + std::string("\0{junk", 6), "column 322: syntax error while parsing value - invalid literal; last read: '0}]}<U+0000>'; expected end of input"},
      {valid + std::string("\0\0", 2), "<U+0000>'; expected end of input"},
      {"\xEF\xBB\xBF" + valid, "parse error at line 1, column 1: syntax error while parsing value - invalid literal"},
  };
  for (const auto& [text, error] : cases) {
    auto read = deserialize_workspace(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_NE(read.error().find(error), std::string::npos) << text << " gave " << read.error();
  }
  // The same key in two different objects is not a duplicate.
  EXPECT_TRUE(deserialize_workspace(R"({"id": "w", "name": "W", "screens": [], "x": {"id": 1}})").has_value());
}

// screen_from_value reads one screen on its own, so its errors carry no screens[0] prefix. With
// only id given, name is the missing key it reports.
TEST(WorkspaceReader, ScreenFromValue) {
  auto screen = screen_from_value(minimal_document()["screens"][0]);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->id, "s");
  auto bad = screen_from_value(json::parse(R"({"id": "s"})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "missing field `name`");
}

// ---- save, start-up load and reset on a simulated desktop ------------------------------------

class WorkspaceFile : public testing_support::DesktopTest {
 protected:
  // Two side-by-side displays named Wide and Side, with Spaces S1 and S2 on the first and S3 on
  // the second. The tests below expect screen 0 bound to S1 and screen 1 to S3.
  WorkspaceFile() {
    desktop.set_screens({{{0, 0, 2560, 1440}, {0, 0, 2560, 1440}, "Wide"},
                         {{2560, 0, 1920, 1440}, {2560, 0, 1920, 1440}, "Side"}});
    desktop.spaces.set_display_spaces({{"S1", {"S1", "S2"}}, {"S3", {"S3"}}});
  }

  // Runs the start-up load and returns what it wrote to the log.
  std::string load_logging(Workspace& out) {
    // The capture lives only for this call, so the returned lines are those logged by the load
    // alone.
    testing_support::LogCapture capture;
    out = load_workspace_at_startup(spaces);
    return capture.take();
  }

};

// Saving first stashes the current layers as a desktop entry under the active Space. With a
// screen's layout_setup_done set, the workspace's flag comes back true. Then the updated value is
// written.
TEST_F(WorkspaceFile, SaveStashesAndWritesTheFileForm) {
  Workspace workspace = small_workspace();
  // NAN replaced so the read-back equality can hold.
  workspace.screens[0].layers[0].sections[0].height = 1055;
  workspace.screens[0].layout_setup_done = true;
  ASSERT_TRUE(save_workspace(workspace));
  ASSERT_EQ(workspace.screens[0].desktops.size(), 1u);
  EXPECT_EQ(workspace.screens[0].desktops[0].space_uuid, "S1");
  EXPECT_EQ(workspace.screens[0].desktops[0].layers, workspace.screens[0].layers);
  EXPECT_TRUE(workspace.layout_setup_done);
  EXPECT_EQ(content_of(file()), serialize_workspace(workspace).value());
  EXPECT_EQ(deserialize_workspace(content_of(file())), workspace) << "pid absent reads back as absent";
}

TEST_F(WorkspaceFile, SaveErrors) {
  // A directory where the file belongs makes the write fail with the system's message.
  std::filesystem::create_directories(file());
  Workspace workspace = small_workspace();
  auto written = save_workspace(workspace);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "write workspace: Is a directory");
  EXPECT_EQ(workspace.screens[0].desktops.size(), 1u) << "the stash already happened";

  ::setenv("HOME", "", 1);
  // With HOME empty the data folder cannot be resolved, and save fails before writing.
  auto unresolved = save_workspace(workspace);
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error(), "Cannot resolve Application Support dir");
}

// With no file present, the start-up load builds a workspace from the two displays, binds each
// screen to its display's Space, saves it and logs nothing.
TEST_F(WorkspaceFile, FirstStartBuildsBindsAndSaves) {
  Workspace workspace;
  const std::string log = load_logging(workspace);
  EXPECT_EQ(log, "");
  ASSERT_EQ(workspace.screens.size(), 2u);
  EXPECT_EQ(workspace.screens[0].name, "Wide");
  EXPECT_EQ(workspace.screens[0].active_space_uuid, "S1");
  EXPECT_EQ(workspace.screens[0].desktops.at(0).space_uuid, "S1");
  EXPECT_EQ(workspace.screens[1].desktops.at(0).space_uuid, "S3");
  EXPECT_EQ(content_of(file()), serialize_workspace(workspace).value());

  // The next start reads the same workspace back.
  Workspace again;
  // The second load reads the file the first one saved, so equality shows the saved form
  // round-trips.
  load_logging(again);
  EXPECT_EQ(again, workspace);
}

// A file that loads is normalised in memory: re-fitted to display 0, old section names renamed,
// assignments without a window number dropped, and bound to the current Space. The file's bytes
// stay as written.
TEST_F(WorkspaceFile, LoadedWorkspaceIsNormalisedButNotSaved) {
  json legacy = minimal_document();
  legacy["layout_setup_done"] = true;
  legacy["screens"][0]["layers"][0]["sections"][0]["name"] = "Col 2";
  // Pretty-printed with dump(2) so the final byte comparison shows the file was not rewritten in
  // the writer's own form.
  const std::string bytes = legacy.dump(2);
  write_bytes(file(), bytes);

  Workspace workspace;
  EXPECT_EQ(load_logging(workspace), "");
  const Screen& screen = workspace.screens.at(0);
  EXPECT_EQ(screen.name, "Wide") << "re-fitted to display 0";
  EXPECT_EQ(screen.width, 2560);
  EXPECT_EQ(screen.layers[0].sections[0].name, "Column 2");
  EXPECT_TRUE(screen.layers[0].sections[0].apps.empty()) << "the assignment had no window number";
  EXPECT_EQ(screen.active_space_uuid, "S1");
  EXPECT_EQ(screen.desktops.at(0).space_uuid, "S1");
  EXPECT_TRUE(screen.layout_setup_done);
  EXPECT_EQ(content_of(file()), bytes);
}

// Each unreadable file logs a warning with its reason and falls back to a workspace built from the
// displays. That workspace is neither bound to a Space nor saved.
TEST_F(WorkspaceFile, UnreadableFilesFallBackToAnUnsavedDefault) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* logged;
  };
  // Failures in reading the bytes are prefixed "read workspace", and parse or reader failures
  // "parse workspace".
  const std::vector<Case> cases = {
      {"invalid JSON", "{\"id\": ", "Failed to load workspace (parse workspace: parse error at line 1, column 8"},
      {"invalid UTF-8", "{\"id\": \"\xff\"}", "Failed to load workspace (read workspace: stream did not contain valid UTF-8); using defaults"},
      {"a reader error", "{}", "Failed to load workspace (parse workspace: missing field `id`); using defaults"},
      {"a NUL after the document", minimal_document().dump(2) + std::string("\0", 1),
       "Failed to load workspace (parse workspace: parse error at line 42, column 2: "},
  };
  for (const Case& c : cases) {
    // Each case overwrites the file, so no case depends on what an earlier one left.
    write_bytes(file(), c.bytes);
    Workspace workspace;
    const std::string log = load_logging(workspace);
    // "warning" is LogCapture's name for the warn level, followed by the event's target.
    EXPECT_NE(log.find("warning korvanta_lib: "), std::string::npos) << c.what << ": " << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
    ASSERT_EQ(workspace.screens.size(), 2u) << c.what;
    EXPECT_EQ(workspace.screens[0].active_space_uuid, "") << c.what << ": not synchronised";
    EXPECT_EQ(content_of(file()), c.bytes) << c.what << ": the file is left untouched";
  }
}

// Without a resolvable home, the load logs the reason, returns a default workspace and creates
// nothing under the home.
TEST_F(WorkspaceFile, NoHomeDirectoryFallsBackWithoutWritingAnything) {
  ::setenv("HOME", "", 1);
  Workspace workspace;
  const std::string log = load_logging(workspace);
  EXPECT_NE(log.find("Failed to load workspace (Cannot resolve Application Support dir); using defaults"),
            std::string::npos)
      << log;
  EXPECT_EQ(workspace.screens.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Library"));
}

TEST_F(WorkspaceFile, ResetReplacesBindsAndSaves) {
  // With no screens reported, reset falls back to a single 1920-wide screen named Main.
  desktop.set_screens({});
  Workspace workspace = small_workspace();
  ASSERT_TRUE(reset_workspace_to_defaults(workspace, spaces));
  ASSERT_EQ(workspace.screens.size(), 1u);
  EXPECT_EQ(workspace.screens[0].name, "Main");
  EXPECT_EQ(workspace.screens[0].width, 1920);
  EXPECT_EQ(workspace.screens[0].active_space_uuid, "S1");
  EXPECT_EQ(content_of(file()), serialize_workspace(workspace).value());
}

// Edits saved under one Space are stashed when the Space changes, and the new Space gets fresh
// layers. After a restart, switching back restores the edited layer, with one desktop per visited
// Space.
TEST(WorkspaceOnTheDemoDesktop, SpaceSwitchesSurviveARestart) {
  TempHome home;
  SpaceState spaces;
  sim::SimDesktop desktop;
  ASSERT_TRUE(sim::load_fixture_file(desktop, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"));
  os::ScopedPlatform use(desktop.platform());
  // Copied before any switch, so the two Space ids stay fixed while the simulated Spaces change.
  const std::vector<std::string> first_spaces = desktop.spaces.display_spaces()[0].spaces;

  Workspace workspace = load_workspace_at_startup(spaces);
  ASSERT_EQ(workspace.screens.size(), 2u);
  EXPECT_EQ(workspace.screens[0].layers[0].sections.size(), 3u) << "the ultrawide gets three columns";
  workspace.screens[0].layers[0].name = "Coding";
  ASSERT_TRUE(save_workspace(workspace));

  ASSERT_TRUE(desktop.spaces.switch_space(0, first_spaces[1]));
  sync_spaces(workspace, spaces);
  // Saved after the sync so the stashed Coding layers reach the file before the restart.
  ASSERT_TRUE(save_workspace(workspace));
  EXPECT_EQ(workspace.screens[0].layers[0].name, "Layer 1");

  // A restart is a fresh start-up load with the same Space state; equality shows nothing was lost
  // between save and load.
  Workspace restarted = load_workspace_at_startup(spaces);
  EXPECT_EQ(restarted, workspace);
  ASSERT_TRUE(desktop.spaces.switch_space(0, first_spaces[0]));
  sync_spaces(restarted, spaces);
  EXPECT_EQ(restarted.screens[0].layers[0].name, "Coding");
  EXPECT_EQ(restarted.screens[0].desktops.size(), 2u);
}

}  // namespace
}  // namespace korvanta
