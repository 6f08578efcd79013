/*
 * Checks the section templates. template_sections turns a template id and a screen into named
 * sections with exact frames. hand_over_apps moves apps from a layer's old sections into new ones.
 * apply_section_template does both on a workspace layer, retiles the windows and stores the
 * result. Expected frames are compared with exact double equality, so each value pins the template
 * arithmetic down to the last digit. The fixture tests run against the OpsDesktop support desktop
 * and read back its workspace, saved() and frame_of().
 */
#include "workspace_ops/templates.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "support/ops_desktop.h"

namespace korvanta {
namespace {

// One expected section: its name and its frame, in the same coordinates as the Screen fields.
struct Expected {
  const char* name;
  double x, y, width, height;
};

// A template id with the sections it must yield, in the order template_sections returns them.
struct TemplateCase {
  const char* id;
  std::vector<Expected> sections;
};

// Builds a screen with the given frame. The id is the same for every case; only the frame varies
// between tests.
Screen screen_at(double x, double y, double width, double height) {
  Screen screen;
  screen.id = "screen";
  screen.x = x;
  screen.y = y;
  screen.width = width;
  screen.height = height;
  return screen;
}

// Runs one template on one screen and checks every section field. Names and frames must match
// exactly and in order, shortcut keys count 1, 2, 3 from the first section, no apps are assigned
// yet, and each id is 36 characters long. The trace names the template and the screen size, so a
// failure inside the loop shows which case broke.
void expect_template(const Screen& screen, const TemplateCase& c) {
  SCOPED_TRACE(testing::Message() << c.id << " on " << screen.width << " x " << screen.height);
  const std::optional<std::vector<Section>> sections = template_sections(c.id, screen);
  // ASSERT rather than EXPECT, since dereferencing an empty optional below would be undefined.
  ASSERT_TRUE(sections);
  // A size mismatch stops the case, because the loop indexes both vectors with the same i.
  ASSERT_EQ(sections->size(), c.sections.size());
  for (std::size_t i = 0; i < c.sections.size(); ++i) {
    const Section& s = (*sections)[i];
    const Expected& e = c.sections[i];
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.shortcut_key, i + 1);
    EXPECT_EQ(s.x, e.x) << e.name;
    EXPECT_EQ(s.y, e.y) << e.name;
    EXPECT_EQ(s.width, e.width) << e.name;
    EXPECT_EQ(s.height, e.height) << e.name;
    EXPECT_TRUE(s.apps.empty());
    EXPECT_EQ(s.id.size(), 36u);
  }
}

// On a 1920 x 1080 screen at the origin the splits are round: columns_3 gives 1920 / 3 = 640 per
// column. The main area is 0.62 of the width, 1190.4. The stack takes the rest, 1920 - 1190.4,
// which in doubles is 729.5999999999999, split into two halves of 540.
TEST(TemplateSections, FullHdScreen) {
  const std::vector<TemplateCase> cases = {
      {"columns_2", {{"Column 1", 0, 0, 960, 1080}, {"Column 2", 960, 0, 960, 1080}}},
      {"columns_3",
       {{"Column 1", 0, 0, 640, 1080}, {"Column 2", 640, 0, 640, 1080}, {"Column 3", 1280, 0, 640, 1080}}},
      {"columns_4",
       {{"Column 1", 0, 0, 480, 1080},
        {"Column 2", 480, 0, 480, 1080},
        {"Column 3", 960, 0, 480, 1080},
        {"Column 4", 1440, 0, 480, 1080}}},
      {"rows_2", {{"Row 1", 0, 0, 1920, 540}, {"Row 2", 0, 540, 1920, 540}}},
      {"rows_3", {{"Row 1", 0, 0, 1920, 360}, {"Row 2", 0, 360, 1920, 360}, {"Row 3", 0, 720, 1920, 360}}},
      {"main_left_stack_right",
       {{"Main", 0, 0, 1190.4, 1080},
        {"Top Right", 1190.4, 0, 729.5999999999999, 540},
        {"Bottom Right", 1190.4, 540, 729.5999999999999, 540}}},
      {"main_right_stack_left",
       {{"Top Left", 0, 0, 729.5999999999999, 540},
        {"Bottom Left", 0, 540, 729.5999999999999, 540},
        {"Main", 729.5999999999999, 0, 1190.4, 1080}}},
      {"quad",
       {{"Top Left", 0, 0, 960, 540},
        {"Top Right", 960, 0, 960, 540},
        {"Bottom Left", 0, 540, 960, 540},
        {"Bottom Right", 960, 540, 960, 540}}},
  };
  for (const TemplateCase& c : cases) expect_template(screen_at(0, 0, 1920, 1080), c);
}

// The screen starts at (1920, 25), so every x is offset by 1920 and every y by 25. Splits are no
// longer whole: 3440 / 3 = 1146.6666666666667 per column and 1415 / 2 = 707.5 per row, so Row 2
// starts at 25 + 707.5 = 732.5. Main takes 0.62 x 3440 = 2132.8, and in main_right_stack_left it
// starts at 1920 + 1307.2 = 3227.2.
TEST(TemplateSections, UltrawideScreenWithOffset) {
  const std::vector<TemplateCase> cases = {
      {"columns_2", {{"Column 1", 1920, 25, 1720, 1415}, {"Column 2", 3640, 25, 1720, 1415}}},
      {"columns_3",
       {{"Column 1", 1920, 25, 1146.6666666666667, 1415},
        {"Column 2", 3066.666666666667, 25, 1146.6666666666667, 1415},
        {"Column 3", 4213.333333333334, 25, 1146.6666666666667, 1415}}},
      {"columns_4",
       {{"Column 1", 1920, 25, 860, 1415},
        {"Column 2", 2780, 25, 860, 1415},
        {"Column 3", 3640, 25, 860, 1415},
        {"Column 4", 4500, 25, 860, 1415}}},
      {"rows_2", {{"Row 1", 1920, 25, 3440, 707.5}, {"Row 2", 1920, 732.5, 3440, 707.5}}},
      {"rows_3",
       {{"Row 1", 1920, 25, 3440, 471.6666666666667},
        {"Row 2", 1920, 496.6666666666667, 3440, 471.6666666666667},
        {"Row 3", 1920, 968.3333333333334, 3440, 471.6666666666667}}},
      // The stack is the width less the main area, not 0.38 of the width (which gives 1307.2).
      {"main_left_stack_right",
       {{"Main", 1920, 25, 2132.8, 1415},
        {"Top Right", 4052.8, 25, 1307.1999999999998, 707.5},
        {"Bottom Right", 4052.8, 732.5, 1307.1999999999998, 707.5}}},
      {"main_right_stack_left",
       {{"Top Left", 1920, 25, 1307.1999999999998, 707.5},
        {"Bottom Left", 1920, 732.5, 1307.1999999999998, 707.5},
        {"Main", 3227.2, 25, 2132.8, 1415}}},
      {"quad",
       {{"Top Left", 1920, 25, 1720, 707.5},
        {"Top Right", 3640, 25, 1720, 707.5},
        {"Bottom Left", 1920, 732.5, 1720, 707.5},
        {"Bottom Right", 3640, 732.5, 1720, 707.5}}},
  };
  for (const TemplateCase& c : cases) expect_template(screen_at(1920, 25, 3440, 1415), c);
}

TEST(TemplateSections, UnknownIdsAndFreshIds) {
  const Screen screen = screen_at(0, 0, 1920, 1080);
  // Ids must match exactly: a different case, an unsupported count, an empty id or a trailing
  // space all yield no sections.
  for (const char* id : {"Quad", "columns_5", "", "quad "}) EXPECT_FALSE(template_sections(id, screen)) << id;
  std::set<std::string> ids;
  // Each call makes fresh section ids, so two quad layouts of four sections give eight distinct
  // ids rather than four repeated ones.
  for (int i = 0; i < 2; ++i) {
    const std::vector<Section> sections = *template_sections("quad", screen);
    for (const Section& s : sections) ids.insert(s.id);
  }
  EXPECT_EQ(ids.size(), 8u);
}

// Builds an app with an id and a shortcut key; the key is what hand_over_apps may renumber.
AppInstance app(const std::string& id, std::uint8_t key) {
  AppInstance a;
  a.id = id;
  a.cg_window_id = 42;  // the same window everywhere: only ids count as duplicates here
  a.shortcut_key = key;
  return a;
}

// An old section holds only its apps, since these tests check just where the apps land.
Section old_section(std::vector<AppInstance> apps) {
  Section s;
  s.apps = std::move(apps);
  return s;
}

// Renders each app as id:key, so one comparison checks which apps a section holds, in what order
// and with what keys.
std::vector<std::string> ids_with_keys(const Section& s) {
  std::vector<std::string> out;
  for (const AppInstance& a : s.apps) out.push_back(a.id + ":" + std::to_string(a.shortcut_key));
  return out;
}

// Two old sections into four new: apps move by position and keep their keys, and the extra new
// sections stay empty. Four old into two new: old[0] and old[1] move by position, then the apps of
// old[2] and old[3] all go to the last new section. There the duplicate id b is dropped. Each
// added app gets the next key after the section's highest, 7, so d becomes 8 and e becomes 9. f
// also gets 9, since keys go no higher than 9.
TEST(HandOverApps, ByPositionThenSurplusToTheLast) {
  const Screen screen = screen_at(0, 0, 1920, 1080);
  std::vector<Section> fewer = *template_sections("quad", screen);
  hand_over_apps({old_section({app("a", 1)}), old_section({app("b", 4)})}, fewer);
  EXPECT_EQ(ids_with_keys(fewer[0]), std::vector<std::string>{"a:1"});
  EXPECT_EQ(ids_with_keys(fewer[1]), std::vector<std::string>{"b:4"});
  EXPECT_TRUE(fewer[2].apps.empty());
  EXPECT_TRUE(fewer[3].apps.empty());

  std::vector<Section> more = *template_sections("columns_2", screen);
  hand_over_apps({old_section({app("a", 1)}),
                  old_section({app("b", 2), app("c", 7)}),
                  old_section({app("b", 1), app("d", 1), app("e", 3)}),
                  old_section({app("f", 1)})},
                 more);
  EXPECT_EQ(ids_with_keys(more[0]), std::vector<std::string>{"a:1"});
  EXPECT_EQ(ids_with_keys(more[1]), (std::vector<std::string>{"b:2", "c:7", "d:8", "e:9", "f:9"}));
}

using TemplateOps = testing_support::OpsDesktop;

// Applying quad to layer 0 of screen main keeps the layer's id and name and builds four sections.
// The apps of the first two old sections move to the first two new ones, and windows 42 and 43
// move to the 960 x 540 Top Left and Top Right quarters. The saved workspace must then equal the
// live one.
TEST_F(TemplateOps, ReplacesTheLayerHandsOverWindowsAndRetiles) {
  const Layer before = workspace.screens[0].layers[0];
  Result<nlohmann::json> applied = apply_section_template(workspace, "main", 0, "quad");
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->dump(), R"({"ok":true,"template_id":"quad"})");
  const Layer& layer = workspace.screens[0].layers[0];
  EXPECT_EQ(layer.id, before.id);
  EXPECT_EQ(layer.name, before.name);
  ASSERT_EQ(layer.sections.size(), 4u);
  EXPECT_EQ(layer.sections[0].apps, before.sections[0].apps);
  EXPECT_EQ(layer.sections[1].apps, before.sections[1].apps);
  EXPECT_EQ(frame_of(700, 42), (os::Rect{0, 0, 960, 540}));
  EXPECT_EQ(frame_of(701, 43), (os::Rect{960, 0, 960, 540}));
  EXPECT_EQ(saved(), workspace);

  // The same template again still makes new sections.
  const std::string first_id = layer.sections[0].id;
  ASSERT_TRUE(apply_section_template(workspace, "main", 0, "quad"));
  EXPECT_NE(workspace.screens[0].layers[0].sections[0].id, first_id);
}

// The template id is checked first, so an unknown one is reported even when the screen and layer
// are also wrong; the screen id comes next, then the layer index. An empty id leaves a trailing
// space in the message. No refusal may change the workspace.
TEST_F(TemplateOps, RefusalsInOrder) {
  struct Case {
    std::string screen_id;
    std::size_t layer_index;
    std::string template_id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nope", 9, "Quad", "Unknown template_id Quad"},
      {"nope", 9, "columns_5", "Unknown template_id columns_5"},
      {"nope", 9, "", "Unknown template_id "},
      {"nope", 9, "quad", "Unknown screen_id nope"},
      {"main", 2, "quad", "layer_index 2 out of range"},
  };
  const Workspace before = workspace;
  for (const Case& c : cases) {
    Result<nlohmann::json> result = apply_section_template(workspace, c.screen_id, c.layer_index, c.template_id);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(workspace, before);
}

// With x and width both at the largest double, the sums that place the columns overflow to
// infinity. The call is refused and the workspace is left unchanged, so no such frame is stored or
// tiled.
TEST_F(TemplateOps, FrameThatIsNotFiniteIsRefused) {
  workspace.screens[1].width = std::numeric_limits<double>::max();
  workspace.screens[1].x = std::numeric_limits<double>::max();
  const Workspace before = workspace;
  EXPECT_EQ(apply_section_template(workspace, "side", 0, "columns_2").error(), "section frame is not finite");
  EXPECT_EQ(workspace, before);
}

}  // namespace
}  // namespace korvanta
