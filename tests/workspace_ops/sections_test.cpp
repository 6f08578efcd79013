/*
 * Checks the section geometry helpers on bare layers, then the live-workspace operations that wrap
 * them. The first group calls the split, add, merge, delete and shortcut helpers directly and
 * compares ids, frames, app lists and keys; it builds layers with keyed_layer, so keys start as 1,
 * 2, 3 in list order. The second group runs on the OpsDesktop fixture, whose workspace holds
 * several screens, layers and a stored Space, with windows whose frames the simulator records.
 * There it checks the JSON replies, the moved windows, the saved file, and that each refusal
 * leaves the workspace, the file and the windows as they were.
 */
#include "workspace_ops/sections.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "support/ops_desktop.h"
#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

// Test app whose id is also the suffix of its bundle id, with the fixed pid 100 and the given
// window number and key.
AppInstance app(const std::string& id, std::uint32_t cg_window_id, std::uint8_t key = 1) {
  return assigned(id, "com.example." + id, 100, cg_window_id, key);
}

// A layer whose sections carry the keys 1, 2, 3, ... in list order.
Layer keyed_layer(std::vector<Section> sections) {
  Layer layer = layer_of("layer", std::move(sections));
  for (std::size_t i = 0; i < layer.sections.size(); ++i) {
    layer.sections[i].shortcut_key = static_cast<std::uint8_t>(i + 1);
  }
  return layer;
}

std::vector<std::string> ids_of(const Layer& layer) {
  std::vector<std::string> ids;
  for (const Section& s : layer.sections) ids.push_back(s.id);
  return ids;
}

// Collected as int so they compare against plain integer lists.
std::vector<int> keys_of(const Layer& layer) {
  std::vector<int> keys;
  for (const Section& s : layer.sections) keys.push_back(s.shortcut_key);
  return keys;
}

std::vector<std::string> app_ids(const Section& s) {
  std::vector<std::string> ids;
  for (const AppInstance& a : s.apps) ids.push_back(a.id);
  return ids;
}

// Exact double comparison is intended: every halving in these tests gives exact values. The
// section id labels any failure.
void expect_frame(const Section& s, double x, double y, double width, double height) {
  EXPECT_EQ(s.x, x) << s.id;
  EXPECT_EQ(s.y, y) << s.id;
  EXPECT_EQ(s.width, width) << s.id;
  EXPECT_EQ(s.height, height) << s.id;
}

// Only the exact lowercase vertical, col and v count. Capitals, surrounding spaces, the word
// column and the empty text all read as not vertical.
TEST(SplitAxis, OnlyThreeExactTextsCutVertically) {
  for (const char* text : {"vertical", "col", "v"}) EXPECT_TRUE(split_axis_is_vertical(text)) << text;
  for (const char* text : {"Vertical", "V", "h", "horizontal", "", "column", " v"}) {
    EXPECT_FALSE(split_axis_is_vertical(text)) << text;
  }
}

// Splitting a vertically halves its width of 1000 into two 500 columns. The new section goes right
// after a with no apps and the name Main Right. All keys are renumbered 1, 2, 3 by position, which
// replaces b's 7. The returned id is 36 characters long.
TEST(SplitSection, HalvesAndInsertsAfterWithRenumberedKeys) {
  Layer layer = keyed_layer({section_at("a", 0, 0, 1000, 800, 1, {app("w", 42)}), section_at("b", 1000, 0, 920, 800)});
  layer.sections[0].name = "Main";
  layer.sections[1].shortcut_key = 7;

  Result<std::string> right = split_section_in_layer(layer, "a", true);
  ASSERT_TRUE(right) << right.error();
  ASSERT_EQ(layer.sections.size(), 3u);
  EXPECT_EQ(layer.sections[1].id, *right);
  EXPECT_EQ(layer.sections[1].name, "Main Right");
  expect_frame(layer.sections[0], 0, 0, 500, 800);
  expect_frame(layer.sections[1], 500, 0, 500, 800);
  EXPECT_EQ(app_ids(layer.sections[0]), std::vector<std::string>{"w"});
  EXPECT_TRUE(layer.sections[1].apps.empty());
  EXPECT_EQ(keys_of(layer), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(right->size(), 36u);

  // A horizontal cut halves the height of 800 into parts at y 0 and y 400. The new name appends
  // Bottom to b's name.
  Result<std::string> below = split_section_in_layer(layer, "b", false);
  ASSERT_TRUE(below) << below.error();
  EXPECT_EQ(layer.sections[3].name, "b Bottom");
  expect_frame(layer.sections[2], 1000, 0, 920, 400);
  expect_frame(layer.sections[3], 1000, 400, 920, 400);
}

// Each side must be at least 160 before halving. A height of 159.9 refuses the horizontal cut, a
// width of 160 gives two 80-wide columns, and 80 is then too narrow; a refusal adds no section.
TEST(SplitSection, MinimumSizeIs160) {
  Layer layer = keyed_layer({section_at("a", 0, 0, 160, 159.9)});
  EXPECT_EQ(split_section_in_layer(layer, "a", false).error(), "Section too short to split");
  ASSERT_TRUE(split_section_in_layer(layer, "a", true));
  expect_frame(layer.sections[0], 0, 0, 80, 159.9);
  expect_frame(layer.sections[1], 80, 0, 80, 159.9);
  EXPECT_EQ(split_section_in_layer(layer, "a", true).error(), "Section too narrow to split");
  EXPECT_EQ(layer.sections.size(), 2u);
}

// With nine sections, even an unknown id gets the limit error, so the count is checked first.
// Below the limit, the unknown id is reported.
TEST(SplitSection, LimitIsCheckedBeforeTheSectionIsLookedFor) {
  std::vector<Section> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(section_at(std::string("s").append(std::to_string(i)), i * 200, 0, 200, 400));
  Layer layer = keyed_layer(nine);
  EXPECT_EQ(split_section_in_layer(layer, "s0", true).error(), "Maximum 9 sections per layer");
  EXPECT_EQ(split_section_in_layer(layer, "nowhere", true).error(), "Maximum 9 sections per layer");
  Layer two = keyed_layer({section_at("a", 0, 0, 400, 400), section_at("b", 400, 0, 400, 400)});
  EXPECT_EQ(split_section_in_layer(two, "nowhere", true).error(), "Unknown section_id nowhere");
}

// a and b tie at 600×600, and the later one, b, is halved across its width into 300 and 300. The
// new section is placed after b and named Section 4, after the new count.
TEST(AddSection, HalvesTheLastOfTheLargestSections) {
  Layer layer = keyed_layer({section_at("a", 0, 0, 600, 600), section_at("b", 600, 0, 600, 600),
                          section_at("c", 1200, 0, 100, 100)});
  Result<std::string> added = add_section_to_layer(layer);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(ids_of(layer)[2], *added);
  EXPECT_EQ(layer.sections[2].name, "Section 4");
  expect_frame(layer.sections[1], 600, 0, 300, 600);
  expect_frame(layer.sections[2], 900, 0, 300, 600);
  EXPECT_EQ(keys_of(layer), (std::vector<int>{1, 2, 3, 4}));

  // Names are not made unique.
  Layer named = keyed_layer({section_at("a", 0, 0, 600, 600), section_at("b", 600, 0, 100, 100),
                          section_at("c", 700, 0, 100, 100)});
  named.sections[1].name = "Section 4";
  ASSERT_TRUE(add_section_to_layer(named));
  EXPECT_EQ(named.sections[1].name, "Section 4");
  EXPECT_EQ(named.sections[2].name, "Section 4");
}

// A 200×300 section is taller than wide, so it is cut across into two halves 150 high.
TEST(AddSection, AxisFollowsTheLargestSectionsShape) {
  Layer tall = keyed_layer({section_at("a", 0, 0, 200, 300)});
  ASSERT_TRUE(add_section_to_layer(tall));
  expect_frame(tall.sections[0], 0, 0, 200, 150);
  expect_frame(tall.sections[1], 0, 150, 200, 150);

  // Only the largest section is tried, even when a smaller one is wide enough.
  Layer small = keyed_layer({section_at("a", 0, 0, 150, 150), section_at("b", 150, 0, 300, 10)});
  // a (150×150, area 22500) is larger than b (300×10, area 3000). At 150 it is under the 160
  // minimum on both sides, so the call fails even though b is 300 wide.
  EXPECT_EQ(add_section_to_layer(small).error(), "No section large enough to split");
  EXPECT_EQ(small.sections.size(), 2u);

  // An empty layer reports no sections, and nine copies of one section hit the limit.
  Layer empty = keyed_layer({});
  EXPECT_EQ(add_section_to_layer(empty).error(), "no sections");
  std::vector<Section> nine(9, section_at("s", 0, 0, 400, 400));
  Layer full = keyed_layer(nine);
  EXPECT_EQ(add_section_to_layer(full).error(), "Maximum 9 sections per layer");
}

// A moved app gets one more than the largest key in the target: keys 1 and 3 give 4. From 8 the
// next key is 9, and the one after stays at 9.
TEST(MoveAppIntoSection, KeysContinueFromTheLargestAndStopAtNine) {
  std::vector<AppInstance> apps = {app("a", 1, 1), app("b", 2, 3)};
  move_app_into_section(apps, app("c", 3, 1));
  EXPECT_EQ(apps.back().shortcut_key, 4);
  std::vector<AppInstance> high = {app("a", 1, 8)};
  move_app_into_section(high, app("b", 2));
  move_app_into_section(high, app("c", 3));
  EXPECT_EQ(high[1].shortcut_key, 9);
  EXPECT_EQ(high[2].shortcut_key, 9);
}

// Equal non-zero window numbers match even with different ids, and differing non-zero numbers
// never match. When the first number is 0, as in the last two cases, the ids decide.
TEST(SameAppInstance, WindowNumberFirstThenId) {
  EXPECT_TRUE(same_app_instance(app("x", 42), app("y", 42)));
  EXPECT_FALSE(same_app_instance(app("x", 42), app("x", 43)));
  EXPECT_TRUE(same_app_instance(app("x", 0), app("x", 43)));
  EXPECT_FALSE(same_app_instance(app("x", 0), app("y", 0)));
}

// keep spans x 0 to 500, y 0 to 400, and absorb spans x 1000 to 1500, y 200 to 600, so the union
// is 0, 0, 1500, 600. dup42 matches k1 by window 42, and k2 matches by id with window 0, so only
// other0 and new are appended. They take keys 4 and 5 after keep's largest key, 3, and the two
// remaining sections are renumbered 1 and 2.
TEST(MergeSections, BoundingBoxAndOneCopyOfEachWindow) {
  Layer layer = keyed_layer({
      section_at("keep", 0, 0, 500, 400, 1, {app("k1", 42, 1), app("k2", 0, 3)}),
      section_at("third", 500, 0, 500, 400),
      section_at("absorb", 1000, 200, 500, 400,
              1, {app("dup42", 42, 1), app("k2", 0, 2), app("other0", 0, 5), app("new", 7, 1)}),
  });
  layer.sections[0].name = "Keep";

  ASSERT_TRUE(merge_sections_in_layer(layer, "keep", "absorb"));
  ASSERT_EQ(ids_of(layer), (std::vector<std::string>{"keep", "third"}));
  const Section& kept = layer.sections[0];
  EXPECT_EQ(kept.name, "Keep");
  // The box covers the section in between, which is left as it was.
  expect_frame(kept, 0, 0, 1500, 600);
  expect_frame(layer.sections[1], 500, 0, 500, 400);
  EXPECT_EQ(app_ids(kept), (std::vector<std::string>{"k1", "k2", "other0", "new"}));
  EXPECT_EQ(kept.apps[2].shortcut_key, 4);
  EXPECT_EQ(kept.apps[3].shortcut_key, 5);
  EXPECT_EQ(keys_of(layer), (std::vector<int>{1, 2}));
}

// b's right edge, max plus max, overflows to infinity, so the union frame is refused and the layer
// still equals its copy.
TEST(MergeSections, RefusalsLeaveTheLayerUnchanged) {
  Layer one = keyed_layer({section_at("a", 0, 0, 500, 400)});
  EXPECT_EQ(merge_sections_in_layer(one, "a", "b").error(), "Cannot merge the last section");

  const double huge = std::numeric_limits<double>::max();
  Layer layer = keyed_layer({section_at("a", -huge, 0, 10, 400), section_at("b", huge, 0, huge, 400)});
  const Layer before = layer;
  EXPECT_EQ(merge_sections_in_layer(layer, "a", "b").error(), "section frame is not finite");
  EXPECT_EQ(layer, before);
}

// Three columns 600 wide touching edge to edge, all 1000 high.
Layer three_columns() {
  return keyed_layer({section_at("left", 0, 0, 600, 1000, 1, {app("l", 1)}),
                   section_at("middle", 600, 0, 600, 1000, 1, {app("m", 2), app("shared", 1, 2)}),
                   section_at("right", 1200, 0, 600, 1000)});
}

// left and right both share middle's full 1000-high edge. On equal scores the earlier section,
// left, grows to cover x 0 to 1200. middle's shared window 1 duplicates l's window 1 and is
// dropped, and m takes key 2 after l's key 1.
TEST(DeleteSection, NeighbourTakesAreaAndWindows) {
  Layer layer = three_columns();
  ASSERT_TRUE(delete_section_from_layer(layer, "middle"));
  ASSERT_EQ(ids_of(layer), (std::vector<std::string>{"left", "right"}));
  expect_frame(layer.sections[0], 0, 0, 1200, 1000);  // equal scores: the earlier wins
  EXPECT_EQ(app_ids(layer.sections[0]), (std::vector<std::string>{"l", "m"}));
  EXPECT_EQ(layer.sections[0].apps[1].shortcut_key, 2);
  EXPECT_EQ(keys_of(layer), (std::vector<int>{1, 2}));
}

struct NeighbourCase {
  const char* what;
  std::vector<Section> others;
  const char* heir;  // the section that takes over, "" for none
};

// A neighbour must touch within a gap under 6 and overlap the deleted section along that edge by
// more than 2. It is scored by the shared length: short shares 200 of the 600 side and long shares
// 500, while below shares a width of 400 against side's 300.
TEST(DeleteSection, NeighbourChoice) {
  // The deleted section spans x 1000 to 1400 and y 0 to 600.
  const std::vector<NeighbourCase> cases = {
      {"gap of 5.9 touches", {section_at("near", 0, 0, 994.1, 600)}, "near"},
      {"gap of 6 does not", {section_at("far", 0, 0, 994, 600)}, ""},
      {"gap of 6 on the right", {section_at("far", 1406, 0, 500, 600)}, ""},
      {"longer shared edge wins",
       {section_at("short", 0, 0, 1000, 200), section_at("long", 1400, 0, 500, 500)}, "long"},
      {"overlap of 2 is not enough", {section_at("corner", 0, 598, 1000, 400)}, ""},
      {"below, scored by width",
       {section_at("side", 0, 0, 1000, 300), section_at("below", 1000, 600, 400, 300)}, "below"},
      {"above", {section_at("above", 800, -300, 800, 300)}, "above"},
      {"a tie keeps the earlier candidate, whatever its contact",
       {section_at("below", 1000, 600, 400, 300), section_at("side", 0, 0, 1000, 400)}, "below"},
  };
  for (const NeighbourCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Section> sections = c.others;
    sections.push_back(section_at("gone", 1000, 0, 400, 600, 1, {app("g", 9)}));
    Layer layer = keyed_layer(sections);
    const Layer before = layer;
    ASSERT_TRUE(delete_section_from_layer(layer, "gone"));
    ASSERT_EQ(layer.sections.size(), c.others.size());
    for (std::size_t i = 0; i < layer.sections.size(); ++i) {
      const Section& s = layer.sections[i];
      const Section& old = before.sections[i];
      const bool heir = s.id == c.heir;
      // With no heir, the windows are expected in the first section and every frame stays as it
      // was.
      const bool takes_windows = heir || (*c.heir == '\0' && i == 0);
      EXPECT_EQ(s.apps.size(), takes_windows ? 1u : 0u) << s.id;
      if (!heir) {
        expect_frame(s, old.x, old.y, old.width, old.height);
        continue;
      }
      // The heir's new frame must be the bounding box of its old frame and the deleted one at x
      // 1000 to 1400, y 0 to 600.
      EXPECT_EQ(s.x, std::min(old.x, 1000.0));
      EXPECT_EQ(s.y, std::min(old.y, 0.0));
      EXPECT_EQ(s.x + s.width, std::max(old.x + old.width, 1400.0));
      EXPECT_EQ(s.y + s.height, std::max(old.y + old.height, 600.0));
    }
  }
}

TEST(DeleteSection, UnionMayCoverAThirdSection) {
  // The heir is the tall column on the left; its union with the deleted square reaches over the
  // small section below the square, which keeps its frame.
  Layer layer = keyed_layer({section_at("tall", 0, 0, 500, 1000), section_at("gone", 500, 0, 500, 700),
                          section_at("under", 500, 700, 400, 300)});
  ASSERT_TRUE(delete_section_from_layer(layer, "gone"));
  // x 0 to 500 joined with x 500 to 1000, over a height of 1000, gives 0, 0, 1000, 1000, which
  // spans under's area.
  expect_frame(layer.sections[0], 0, 0, 1000, 1000);
  expect_frame(layer.sections[1], 500, 700, 400, 300);
}

TEST(DeleteSection, Refusals) {
  Layer one = keyed_layer({section_at("a", 0, 0, 500, 400)});
  // Deleting the only section is refused, and an unknown id leaves both sections in place.
  EXPECT_EQ(delete_section_from_layer(one, "a").error(), "Cannot delete the last section");
  Layer two = keyed_layer({section_at("a", 0, 0, 500, 400), section_at("b", 500, 0, 500, 400)});
  EXPECT_EQ(delete_section_from_layer(two, "zzz").error(), "Unknown section_id zzz");
  EXPECT_EQ(two.sections.size(), 2u);
}

TEST(SetShortcut, DisplacedSectionsTakeTheFreeKeys) {
  Layer layer = keyed_layer({section_at("a", 0, 0, 1, 1), section_at("b", 1, 0, 1, 1), section_at("c", 2, 0, 1, 1)});
  // Asking for a key that is already held displaces its holder: a takes 3, and c, which held 3,
  // takes the 1 that a freed. Setting b to the key it holds changes nothing.
  set_shortcut_in_layer(layer, "a", 3);
  EXPECT_EQ(keys_of(layer), (std::vector<int>{3, 2, 1}));
  set_shortcut_in_layer(layer, "b", 2);
  EXPECT_EQ(keys_of(layer), (std::vector<int>{3, 2, 1}));

  // Two displaced sections take the free keys in increasing order.
  Layer gaps = keyed_layer({section_at("a", 0, 0, 1, 1), section_at("b", 1, 0, 1, 1), section_at("c", 2, 0, 1, 1)});
  gaps.sections[0].shortcut_key = 0;
  gaps.sections[1].shortcut_key = 5;
  gaps.sections[2].shortcut_key = 5;
  // Keys start as 0, 5, 5. When a takes 5, both b and c are displaced and take the lowest free
  // keys, 1 and 2.
  set_shortcut_in_layer(gaps, "a", 5);
  EXPECT_EQ(keys_of(gaps), (std::vector<int>{5, 1, 2}));

  // With keys 1 to 9 taken, the displaced section keeps 0.
  std::vector<Section> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(section_at(std::string("s").append(std::to_string(i)), i, 0, 1, 1));
  Layer crowded = keyed_layer(ten);
  crowded.sections[9].shortcut_key = 9;
  // s8 and s9 both hold 9, and s9 is asked for 1, so s0 loses 1. s1 to s8 hold 2 to 9 and s9 holds
  // 1, so no key is free and s0 is left with 0.
  set_shortcut_in_layer(crowded, "s9", 1);
  EXPECT_EQ(keys_of(crowded), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
}

// --- The operations on a live workspace ---

using nlohmann::json;
using SectionOps = OpsDesktop;

TEST_F(SectionOps, SplitSavesAndRetilesTheLayer) {
  // Capital Vertical is not an accepted spelling, so left, 960×1080, is cut into top and bottom
  // halves and window 42 is moved to 960×540. The reply reports the axis actually used.
  Result<json> split = split_section(workspace, "left", "Vertical");
  ASSERT_TRUE(split) << split.error();
  const Layer& layer = workspace.screens[0].layers[0];
  ASSERT_EQ(layer.sections.size(), 3u);
  EXPECT_EQ(*split, (json{{"axis", "horizontal"}, {"ok", true}, {"section_id", layer.sections[1].id}}));
  // The dump is compared as text, showing the keys in alphabetical order.
  EXPECT_EQ(split->dump(), R"({"axis":"horizontal","ok":true,"section_id":")" + layer.sections[1].id + "\"}");
  EXPECT_EQ(frame_of(700, 42), (os::Rect{0, 0, 960, 540}));
  EXPECT_EQ(frame_of(701, 43), (os::Rect{960, 0, 960, 1080}));
  EXPECT_EQ(saved(), workspace);

  // col cuts right's width of 960 in two, and window 43 moves into the 480-wide half that keeps
  // right's id.
  Result<json> cut = split_section(workspace, "right", "col");
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ((*cut)["axis"], "vertical");
  EXPECT_EQ(frame_of(701, 43), (os::Rect{960, 0, 480, 1080}));
}

TEST_F(SectionOps, GeometryChangesRetileEveryWindowOfTheLayer) {
  // Merging right into left leaves one 1920×1080 section and moves both windows to it. Adding a
  // section on main's layer 0 halves it again, so window 43 becomes 960 wide. Deleting the new
  // section lets left take the whole screen back.
  Result<json> merged = merge_sections(workspace, "left", "right");
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, (json{{"ok", true}, {"section_id", "left"}}));
  EXPECT_EQ(frame_of(700, 42), (os::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(frame_of(701, 43), (os::Rect{0, 0, 1920, 1080}));

  Result<json> added = add_section(workspace, "main", 0);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, (json{{"ok", true}, {"section_id", workspace.screens[0].layers[0].sections[1].id}}));
  EXPECT_EQ(frame_of(701, 43), (os::Rect{0, 0, 960, 1080}));

  Result<json> deleted = delete_section(workspace, (*added)["section_id"]);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(deleted->dump(), R"({"ok":true})");
  EXPECT_EQ(workspace.screens[0].layers[0].sections.size(), 1u);
  EXPECT_EQ(frame_of(701, 43), (os::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(saved(), workspace);
}

TEST_F(SectionOps, RefusalsComeInOrderAndChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<Result<json>(Workspace&)> call;
    std::string error;
  };
  // Each case calls one operation on the shared workspace and expects the exact error. The order
  // shows which check runs first: the size check comes before the id lookup, the self-merge test
  // before any lookup, and keep's id before the absorbed one.
  const std::vector<Case> cases = {
      {"split: unknown id", [](Workspace& w) { return split_section(w, "nope", "v"); }, "Unknown section_id nope"},
      {"split: stored Spaces are not searched", [](Workspace& w) { return split_section(w, "stored", "v"); },
       "Unknown section_id stored"},
      {"add: unknown screen", [](Workspace& w) { return add_section(w, "nope", 0); }, "Unknown screen_id nope"},
      {"add: index", [](Workspace& w) { return add_section(w, "main", 2); }, "layer_index 2 out of range"},
      {"merge: itself, tested first", [](Workspace& w) { return merge_sections(w, "nope", "nope"); },
       "Cannot merge a section with itself"},
      {"merge: keep looked for first", [](Workspace& w) { return merge_sections(w, "nope", "nope2"); },
       "Unknown section_id nope"},
      {"merge: absorbed", [](Workspace& w) { return merge_sections(w, "left", "nope2"); },
       "Unknown section_id nope2"},
      {"merge: other screen", [](Workspace& w) { return merge_sections(w, "left", "side-a"); },
       "Sections must be on the same layer"},
      {"merge: other layer", [](Workspace& w) { return merge_sections(w, "left", "full"); },
       "Sections must be on the same layer"},
      {"delete: last section", [](Workspace& w) { return delete_section(w, "full"); },
       "Cannot delete the last section"},
      {"frame: size before lookup", [](Workspace& w) { return set_section_frame(w, "nope", 0, 0, 80, 79.99); },
       "section must be at least 80×80"},
      {"frame: NaN", [nan](Workspace& w) { return set_section_frame(w, "left", 0, 0, nan, 100); },
       "section frame must be finite numbers"},
      {"frame: infinite", [inf](Workspace& w) { return set_section_frame(w, "left", inf, 0, 100, 100); },
       "section frame must be finite numbers"},
      {"frame: unknown id", [](Workspace& w) { return set_section_frame(w, "nope", 0, 0, 80, 80); },
       "Unknown section_id nope"},
      {"shortcut: 0", [](Workspace& w) { return set_section_shortcut(w, "nope", 0); }, "shortcut_key must be 1–9"},
      {"shortcut: 10", [](Workspace& w) { return set_section_shortcut(w, "left", 10); }, "shortcut_key must be 1–9"},
      {"shortcut: unknown id", [](Workspace& w) { return set_section_shortcut(w, "nope", 1); },
       "Unknown section_id nope"},
      {"rename: stored Spaces are not searched", [](Workspace& w) { return rename_section(w, "stored", "x"); },
       "Unknown section_id stored"},
  };
  const Workspace before = workspace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<json> result = c.call(workspace);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(workspace, before);
  }
  // No refusal wrote the workspace file or moved a window.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(apps.journal().empty());
}

TEST_F(SectionOps, SplitLimitIsCheckedInTheLocatedLayer) {
  std::vector<Section> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(section_at(std::string("n").append(std::to_string(i)), i * 200.0, 0, 200, 400));
  workspace.screens[1].layers[0].sections = nine;
  // The nine sections sit on screen side's first layer, so n3 and side hit the limit while an
  // unknown id is still reported as unknown. The count is taken in the layer where the id is
  // found.
  EXPECT_EQ(split_section(workspace, "n3", "v").error(), "Maximum 9 sections per layer");
  EXPECT_EQ(add_section(workspace, "side", 0).error(), "Maximum 9 sections per layer");
  EXPECT_EQ(split_section(workspace, "nowhere", "v").error(), "Unknown section_id nowhere");
}

TEST_F(SectionOps, SetFrameStoresAsGivenAndReachesStoredSpaces) {
  // Unlike split and rename, set_section_frame also searches a stored Space's layers. The frame is
  // stored as given, with negative x and no rounding, and window 44 of pid 700 is moved to it.
  Result<json> stored = set_section_frame(workspace, "stored", -10.5, 20, 300, 400);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, (json{{"ok", true}, {"section_id", "stored"}}));
  const Section& section = workspace.screens[0].desktops[1].layers[0].sections[0];
  EXPECT_EQ(section.x, -10.5);
  EXPECT_EQ(section.width, 300);
  EXPECT_EQ(frame_of(700, 44), (os::Rect{-10.5, 20, 300, 400}));
  EXPECT_EQ(saved(), workspace);

  // Only that section's windows move.
  apps.clear_journal();
  ASSERT_TRUE(set_section_frame(workspace, "left", 0, 0, 5000, 80));
  EXPECT_EQ(frame_of(700, 42), (os::Rect{0, 0, 5000, 80}));
  // Window 43 keeps the frame it had, so only the windows of left were moved.
  EXPECT_EQ(frame_of(701, 43), (os::Rect{5, 5, 100, 100}));
}

TEST_F(SectionOps, ShortcutAndRenameSaveWithoutMovingWindows) {
  // left takes 2 and right, which held 2, takes the freed 1. Asking again for the key left now
  // holds still succeeds. The empty name is accepted, and neither call moves a window.
  Result<json> swapped = set_section_shortcut(workspace, "left", 2);
  ASSERT_TRUE(swapped) << swapped.error();
  EXPECT_EQ(swapped->dump(), R"({"ok":true,"shortcut_key":2})");
  EXPECT_EQ(live("main", 0, 0).shortcut_key, 2);
  EXPECT_EQ(live("main", 0, 1).shortcut_key, 1);
  ASSERT_TRUE(set_section_shortcut(workspace, "left", 2)) << "the key it already holds";

  Result<json> renamed = rename_section(workspace, "right", "");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->dump(), R"({"ok":true})");
  EXPECT_EQ(live("main", 0, 1).name, "");
  EXPECT_EQ(saved(), workspace);
  EXPECT_TRUE(apps.journal().empty());
}

}  // namespace
}  // namespace korvanta
