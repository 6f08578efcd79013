/*
 * Tests the default layouts. default_desktop splits one frame into a single layer of equal
 * columns, and default_workspace builds one screen per display, each carrying live layers plus a
 * stored desktop copy. The workspace test also checks that every identifier is a random version-4
 * UUID. Identifiers are shared between a screen's live layers and its desktop copy, and are unique
 * everywhere else.
 */
#include "state/defaults.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace korvanta {
namespace {

// One expected split: the frame, then the width and left edge of each column in order.
struct ColumnCase {
  Frame frame;
  std::vector<double> widths;
  std::vector<double> xs;
};

TEST(DefaultDesktop, ColumnRule) {
  // In these cases there are three columns when width divided by height reaches 2.8 or the width
  // is 3000 or more, and two otherwise. Every column but the last gets the whole part of width /
  // count, and the last takes what is left, e.g. 3440 / 3 = 1146.67 gives 1146, 1146 and 3440 -
  // 2292 = 1148. Left edges add up from frame.x.
  const std::vector<ColumnCase> cases = {
      {{0, 0, 1920, 1080}, {960, 960}, {0, 960}},
      {{0, 0, 2560, 1080}, {1280, 1280}, {0, 1280}},
      {{0, 0, 3440, 1440}, {1146, 1146, 1148}, {0, 1146, 2292}},
      {{0, 0, 2800, 1000}, {933, 933, 934}, {0, 933, 1866}},     // ratio exactly 2.8
      {{0, 0, 3000, 2000}, {1000, 1000, 1000}, {0, 1000, 2000}},  // width alone decides
      {{0, 0, 1080, 1920}, {540, 540}, {0, 540}},
      {{0, 0, 2999, 1070}, {999, 999, 1001}, {0, 999, 1998}},
      {{100, 25, 1920, 1055}, {960, 960}, {100, 1060}},  // non-zero origin
      {{0, 0, 3, 0}, {1, 1, 1}, {0, 1, 2}},              // height 0 counts as 1 in the ratio
      {{0, 0, 3, 0.5}, {1, 1, 1}, {0, 1, 2}},
  };
  for (const ColumnCase& c : cases) {
    const Desktop desktop = default_desktop("space", c.frame);
    SCOPED_TRACE(testing::Message() << c.frame.width << " x " << c.frame.height);
    ASSERT_EQ(desktop.layers.size(), 1u);
    const Layer& layer = desktop.layers[0];
    EXPECT_EQ(layer.name, "Layer 1");
    EXPECT_EQ(layer.index, 0u);
    ASSERT_EQ(layer.sections.size(), c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      const Section& section = layer.sections[i];
      EXPECT_EQ(section.name, "Column " + std::to_string(i + 1));
      EXPECT_EQ(section.shortcut_key, i + 1);
      EXPECT_EQ(section.width, c.widths[i]);
      EXPECT_EQ(section.x, c.xs[i]);
      // Columns span the whole frame height and start at its top.
      EXPECT_EQ(section.y, c.frame.y);
      EXPECT_EQ(section.height, c.frame.height);
      EXPECT_TRUE(section.apps.empty());
    }
    EXPECT_EQ(desktop.space_uuid, "space");
    EXPECT_EQ(desktop.active_layer, 0u);
    EXPECT_FALSE(desktop.layout_setup_done);
  }
}

// Collects the workspace, screen, layer and section identifiers, including the desktop copies, so
// duplicates show up where layers are shared.
std::vector<std::string> all_ids(const Workspace& workspace) {
  std::vector<std::string> ids{workspace.id};
  auto add_layers = [&](const std::vector<Layer>& layers) {
    for (const Layer& layer : layers) {
      ids.push_back(layer.id);
      for (const Section& section : layer.sections) ids.push_back(section.id);
    }
  };
  for (const Screen& screen : workspace.screens) {
    ids.push_back(screen.id);
    add_layers(screen.layers);
    for (const Desktop& desktop : screen.desktops) add_layers(desktop.layers);
  }
  return ids;
}

TEST(DefaultWorkspace, OneScreenPerDisplayWithSharedLiveAndStoredIds) {
  // Fields are index, x, y, width, height and name; the 3440-wide display gets three columns and
  // the 1920-wide one gets two.
  const std::vector<DisplayInfo> displays = {{0, 0, 25, 3440, 1345, "Wide"},
                                             {1, 3440, 25, 1920, 1055, "Side"}};
  const Workspace workspace = default_workspace(displays);
  EXPECT_EQ(workspace.name, "Default");
  EXPECT_TRUE(workspace.intercept_cmd_tab);
  EXPECT_FALSE(workspace.layout_setup_done);
  ASSERT_EQ(workspace.screens.size(), 2u);
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const Screen& screen = workspace.screens[i];
    EXPECT_EQ(screen.display_index, displays[i].index);
    EXPECT_EQ(screen.name, displays[i].name);
    EXPECT_EQ(screen.x, displays[i].x);
    EXPECT_EQ(screen.width, displays[i].width);
    EXPECT_EQ(screen.active_space_uuid, "");
    ASSERT_EQ(screen.desktops.size(), 1u);
    EXPECT_EQ(screen.desktops[0].space_uuid, "");
    // The live layers are a copy of the desktop's, identifiers included.
    EXPECT_EQ(screen.layers, screen.desktops[0].layers);
  }
  EXPECT_EQ(workspace.screens[0].layers[0].sections.size(), 3u);
  EXPECT_EQ(workspace.screens[1].layers[0].sections.size(), 2u);

  // Matches the lowercase textual form of a random UUID: version nibble 4 and variant nibble 8, 9,
  // a or b.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> distinct;
  for (const std::string& id : all_ids(workspace)) {
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    distinct.insert(id);
  }
  // workspace + 2 screens + (layer + sections) once each: the desktop copies repeat them.
  EXPECT_EQ(distinct.size(), 1u + 2u + (1u + 3u) + (1u + 2u));
}

TEST(DefaultWorkspace, NoDisplaysGivesOneMainScreen) {
  // With no displays, a single 1920 x 1080 screen named "Main" is made, so it gets two columns
  // with the second starting at 960.
  const Workspace workspace = default_workspace({});
  ASSERT_EQ(workspace.screens.size(), 1u);
  const Screen& screen = workspace.screens[0];
  EXPECT_EQ(screen.name, "Main");
  EXPECT_EQ(screen.display_index, 0u);
  EXPECT_EQ((std::vector<double>{screen.x, screen.y, screen.width, screen.height}),
            (std::vector<double>{0, 0, 1920, 1080}));
  ASSERT_EQ(screen.layers[0].sections.size(), 2u);
  EXPECT_EQ(screen.layers[0].sections[1].x, 960);
}

}  // namespace
}  // namespace korvanta
