/*
 * Tests the presets store: a JSON object with a "presets" array in which each preset nests a whole
 * workspace. Loading a missing file gives an empty store without creating it. Saving writes pretty
 * JSON that loads back equal. parse_presets is stricter than the prefs reader: missing or mistyped
 * fields, duplicates and trailing bytes are errors, and load_presets prefixes each error with the
 * step that failed.
 */
#include "state/presets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "state/defaults.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::TempHome;

// Writes the exact bytes in binary mode; presets_path() is dereferenced, so a resolvable home must
// exist.
void write_presets_file(const std::string& bytes) {
  std::ofstream(*presets_path(), std::ios::binary) << bytes;
}

// Only id and name are set; the saved output shows the other workspace fields at their defaults.
Workspace bare_workspace() {
  Workspace workspace;
  workspace.id = "w";
  workspace.name = "Default";
  return workspace;
}

TEST(PresetStore, MissingFileIsAnEmptyStoreAndCreatesNothing) {
  TempHome home;
  auto store = load_presets();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->presets.empty());
  EXPECT_FALSE(std::filesystem::exists(*presets_path()));
}

TEST(PresetStore, WritesTheFileLayoutWithTheWorkspaceNested) {
  TempHome home;
  ASSERT_TRUE(save_presets({}));
  // An empty list is written as [] on one line, with no final newline.
  EXPECT_EQ(testing_support::read_whole_file(*presets_path()), "{\n  \"presets\": []\n}");

  ASSERT_TRUE(save_presets({Preset{"p1", "Work", 1700000000, bare_workspace()}}));
  EXPECT_EQ(testing_support::read_whole_file(*presets_path()),
            "{\n"
            "  \"presets\": [\n"
            "    {\n"
            "      \"id\": \"p1\",\n"
            "      \"name\": \"Work\",\n"
            "      \"created_at\": 1700000000,\n"
            "      \"workspace\": {\n"
            "        \"id\": \"w\",\n"
            "        \"name\": \"Default\",\n"
            "        \"screens\": [],\n"
            "        \"intercept_cmd_tab\": false,\n"
            "        \"layout_setup_done\": false\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(PresetStore, RoundTripsAWholeWorkspace) {
  TempHome home;
  Workspace workspace = default_workspace({{0, 0, 25, 2560, 1415, "Wide"}, {1, 2560, 0, 1920, 1080, "Side"}});
  workspace.intercept_cmd_tab = true;
  // The app has a tab and a multi-byte UTF-8 character in one text field and an empty optional, to
  // check that escaping and null survive the round trip.
  workspace.screens[0].layers[0].sections[1].apps.push_back(
      AppInstance{"a1", "com.example.editor", "Editor", std::nullopt, 2, "notes\t\xc3\xa9", 77, 1});
  const std::vector<Preset> presets = {Preset{"p1", "One", 1, workspace}, Preset{"p2", "Two", 2, bare_workspace()}};
  ASSERT_TRUE(save_presets(presets));
  auto store = load_presets();
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->presets, presets);
}

TEST(PresetStore, ReaderRules) {
  // Enough for a workspace to parse; the case that leaves out name and screens is expected to
  // fail.
  const std::string workspace = R"({"id": "w", "name": "Default", "screens": []})";
  struct Case {
    std::string text;
    const char* error_part;  // nullptr: reads
  };
  const std::vector<Case> cases = {
      {R"({"presets": [], "version": 2})", nullptr},
      {R"({"presets": [{"id": "p", "name": "n", "created_at": 0, "note": null, "workspace": )" + workspace + "}]}",
       nullptr},
      {R"({"list": []})", "missing field `presets`"},
      {R"({"presets": null})", "presets"},
      {R"({"presets": [{"name": "n", "created_at": 0, "workspace": )" + workspace + "}]}", "missing field `id`"},
      {R"({"presets": [{"id": "p", "created_at": 0, "workspace": )" + workspace + "}]}", "missing field `name`"},
      {R"({"presets": [{"id": "p", "name": "n", "workspace": )" + workspace + "}]}", "missing field `created_at`"},
      {R"({"presets": [{"id": "p", "name": "n", "created_at": 0}]})", "missing field `workspace`"},
      {R"({"presets": [{"id": "p", "name": "n", "created_at": -1, "workspace": )" + workspace + "}]}",
       "created_at"},
      {R"({"presets": [{"id": "p", "name": "n", "created_at": 1.5, "workspace": )" + workspace + "}]}",
       "created_at"},
      {R"({"presets": [{"id": "p", "name": "n", "created_at": 0, "workspace": {"id": "w"}}]})", ""},
      {R"({"presets": []} x)", "parse error"},
      {R"({"presets": [], "presets": []})", "duplicate field `presets`"},
      {R"({"presets": []})" + std::string("\0\0", 2), "parse error at line 1, column 16"},
      {"\xEF\xBB\xBF" R"({"presets": []})", "parse error at line 1, column 1"},
  };
  for (const Case& c : cases) {
    auto store = parse_presets(c.text);
    if (c.error_part == nullptr) {
      EXPECT_TRUE(store) << c.text << "\n" << store.error();
    } else {
      ASSERT_FALSE(store) << c.text;
      EXPECT_NE(store.error().find(c.error_part), std::string::npos) << store.error();
    }
  }
}

TEST(PresetStore, LoadErrorsNameTheirStep) {
  TempHome home;
  // The unexpected } is the 14th character, and the reported position carries through the "parse
  // presets: " prefix.
  write_presets_file("{\"presets\": [}");
  auto parse = load_presets();
  ASSERT_FALSE(parse);
  EXPECT_TRUE(parse.error().starts_with("parse presets: ")) << parse.error();
  EXPECT_NE(parse.error().find("line 1, column 14"), std::string::npos) << parse.error();

  // A 0xFF byte is not valid UTF-8, so the failure comes from the read step, which has its own
  // prefix.
  write_presets_file("{\"presets\": [\"\xff\"]}");
  auto read = load_presets();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("read presets: ")) << read.error();
}

}  // namespace
}  // namespace korvanta
