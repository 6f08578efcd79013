/*
 * Checks section lookup across screens. locate_section searches only the live layers and returns
 * the screen id and layer index. find_section also falls back to the layers stored per desktop,
 * and when a stored copy shares an id with a live section it returns the live one.
 */
#include "workspace_ops/lookups.h"

#include <gtest/gtest.h>

#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

TEST(SectionLookups, LiveLayersComeFirstAndStoredSetsOnlyForFindSection) {
  Screen left = screen_of("left", {layer_of("l0", {section_at("a", 0, 0, 10, 10)})});
  Screen right = screen_of("right", {layer_of("r0", {section_at("b", 0, 0, 10, 10)}),
                                     layer_of("r1", {section_at("c", 0, 0, 10, 10)})});
  // The current Space's stored copy shares the live ids; another Space holds a section of its own.
  Desktop current{"space-1", right.layers};
  // The stored copy keeps the live id "c" but differs in name, so it cannot pass for the live
  // section.
  current.layers[1].sections[0].name = "stored copy";
  Desktop other{"space-2", {layer_of("o0", {section_at("elsewhere", 0, 0, 10, 10)})}};
  right.desktops = {current, other};
  std::vector<Screen> screens = {left, right};

  EXPECT_EQ(locate_section(screens, "c"), (SectionLocation{"right", 1}));
  // "elsewhere" exists only in another Space's stored layers, so locate_section treats it as
  // unknown.
  EXPECT_EQ(locate_section(screens, "elsewhere").error(), "Unknown section_id elsewhere");
  EXPECT_EQ(locate_section(screens, "nope").error(), "Unknown section_id nope");

  Section* live = find_section(screens, "c");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live, &screens[1].layers[1].sections[0]);
  // find_section instead returns a pointer into that stored desktop's layer, and nullptr when no
  // copy anywhere has the id.
  EXPECT_EQ(find_section(screens, "elsewhere"), &screens[1].desktops[1].layers[0].sections[0]);
  EXPECT_EQ(find_section(screens, "nope"), nullptr);
}

}  // namespace
}  // namespace korvanta
