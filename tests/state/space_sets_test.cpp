/*
 * Tests how a screen follows macOS Spaces. A screen holds its live layers and active layer, plus
 * one stored desktop per Space. apply_space_change stashes the live layers into the desktop of the
 * Space being left, then restores those of the Space being entered, or builds fresh defaults for
 * it. Also tested are rescaling of live and stored layers when display frames change, migration of
 * legacy section names, and normalise_loaded_workspace. That function fills in desktops for
 * screens loaded without them, drops some app entries, refits to the current displays and then
 * syncs with the current Spaces.
 */
#include "state/space_sets.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "state/defaults.h"

namespace korvanta {
namespace {

// Builds a section with a fixed shortcut key of 1 and an id derived from the name, so sections
// compare equal only when built from the same arguments.
Section section(const std::string& name, double x, double y, double width, double height) {
  Section s;
  s.id = "sec-" + name;
  s.name = name;
  s.shortcut_key = 1;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  return s;
}

Layer layer(const std::string& name, std::size_t index, std::vector<Section> sections = {}) {
  return Layer{"layer-" + name, name, index, std::move(sections)};
}

// Builds a screen already bound to a Space: the single stored desktop holds a copy of the live
// layers and the same active layer, and its setup flag is false.
Screen bound_screen(const std::string& space, std::vector<Layer> layers, std::size_t active_layer) {
  Screen screen = default_screen(0, "Main", Frame{0, 0, 1920, 1080});
  screen.layers = std::move(layers);
  screen.active_layer = active_layer;
  screen.active_space_uuid = space;
  screen.desktops = {Desktop{space, screen.layers, active_layer, false}};
  return screen;
}

TEST(SpaceChange, UnboundDefaultScreenBindsItsOwnDesktop) {
  Workspace workspace = default_workspace({});
  const std::vector<Layer> layers = workspace.screens[0].layers;
  // Pairs are display index and Space UUID; the default screen's desktop has an empty UUID, so it
  // takes "A" instead of a second desktop being added.
  apply_space_change(workspace, {{0, "A"}});
  const Screen& screen = workspace.screens[0];
  EXPECT_EQ(screen.active_space_uuid, "A");
  ASSERT_EQ(screen.desktops.size(), 1u);
  EXPECT_EQ(screen.desktops[0].space_uuid, "A");
  EXPECT_EQ(screen.layers, layers) << "same layers, same identifiers";
}

TEST(SpaceChange, SwitchingAwayAndBackRestoresLayersAndActiveLayer) {
  Workspace workspace;
  workspace.screens = {bound_screen("A", {layer("One", 0), layer("Two", 1)}, 1)};
  const std::vector<Layer> a_layers = workspace.screens[0].layers;

  apply_space_change(workspace, {{0, "B"}});
  Screen& screen = workspace.screens[0];
  // A's layers were stashed into desktops[0]; B had no desktop, so one was appended for it.
  ASSERT_EQ(screen.desktops.size(), 2u);
  EXPECT_EQ(screen.desktops[1].space_uuid, "B");
  EXPECT_EQ(screen.active_space_uuid, "B");
  ASSERT_EQ(screen.layers.size(), 1u);
  EXPECT_EQ(screen.layers[0].name, "Layer 1");
  // The fresh set is fitted to the screen's 1920 x 1080 frame, so it has two columns.
  EXPECT_EQ(screen.layers[0].sections.size(), 2u) << "a fresh layer fitted to 1920 x 1080";
  EXPECT_EQ(screen.active_layer, 0u);

  // Work done on B is kept for B.
  screen.layers[0].name = "B work";
  apply_space_change(workspace, {{0, "A"}});
  // Returning to A restores its layers and active layer 1 from the stored desktop, after B's
  // edited layers were stashed into desktops[1].
  EXPECT_EQ(screen.layers, a_layers);
  EXPECT_EQ(screen.active_layer, 1u);
  EXPECT_EQ(screen.desktops[1].layers[0].name, "B work");
  EXPECT_EQ(screen.desktops.size(), 2u);
}

TEST(SpaceChange, NoPairEmptyUuidOrUnchangedSpace) {
  Workspace workspace;
  workspace.screens = {bound_screen("A", {layer("One", 0)}, 0)};
  workspace.screens[0].layout_setup_done = true;
  workspace.layout_setup_done = true;
  const Workspace before = workspace;

  // No screen has display index 1, so the pair is ignored.
  apply_space_change(workspace, {{1, "B"}});
  EXPECT_EQ(workspace, before);
  // The first pair for display 0 has an empty UUID and decides, so the later "B" is not used.
  apply_space_change(workspace, {{0, ""}, {0, "B"}});
  EXPECT_EQ(workspace, before) << "the first pair of the display decides";

  // The same Space: only the setup flag follows the stored desktop.
  workspace.screens[0].layers[0].name = "edited";
  apply_space_change(workspace, {{0, "A"}});
  EXPECT_EQ(workspace.screens[0].layers[0].name, "edited");
  // On an unchanged Space, the live layers are not replaced by the stored ones, but the screen's
  // setup flag is copied from the stored desktop (false). The workspace flag then becomes false as
  // well.
  EXPECT_FALSE(workspace.screens[0].layout_setup_done);
  EXPECT_FALSE(workspace.layout_setup_done);
}

TEST(SpaceChange, SyncWithAFailedQueryChangesNothing) {
  sim::SimDesktop desktop;
  desktop.spaces.set_display_spaces({{"A", {"A"}}});
  // With the Spaces libraries removed, the Space query fails and sync_spaces leaves the workspace
  // as it was.
  desktop.spaces.remove_all_libraries();
  os::ScopedPlatform use(desktop.platform());
  Workspace workspace = default_workspace({});
  const Workspace before = workspace;
  SpaceState spaces;
  sync_spaces(workspace, spaces);
  EXPECT_EQ(workspace, before);
}

TEST(RestoreLayers, ActiveLayerIsClampedToTheStoredLayers) {
  Screen screen = bound_screen("A", {layer("One", 0), layer("Two", 1)}, 0);
  screen.desktops[0].active_layer = 5;
  restore_layers_from_desktop(screen);
  // A stored active layer of 5 with two layers is clamped to the last index, 1.
  EXPECT_EQ(screen.active_layer, 1u);

  screen.desktops[0].layers.clear();
  restore_layers_from_desktop(screen);
  EXPECT_TRUE(screen.layers.empty());
  // With no stored layers, the active layer falls back to 0.
  EXPECT_EQ(screen.active_layer, 0u);
}

TEST(StashLayers, UnboundDesktopTakesTheSpaceAndANewDesktopIsAppendedOtherwise) {
  Screen screen = bound_screen("A", {layer("One", 0)}, 0);
  screen.desktops = {Desktop{"X", {}, 0, false}, Desktop{"", {}, 0, false}};
  // No desktop is bound to "A", so the first one with an empty UUID (index 1) takes the Space and
  // a copy of the live layers, and the "X" desktop is left alone.
  stash_layers_into_desktop(screen);
  EXPECT_EQ(screen.desktops[1].space_uuid, "A");
  EXPECT_EQ(screen.desktops[1].layers, screen.layers);

  screen.active_space_uuid = "B";
  // Now no desktop matches "B" and none is unbound, so a new desktop is appended.
  stash_layers_into_desktop(screen);
  ASSERT_EQ(screen.desktops.size(), 3u);
  EXPECT_EQ(screen.desktops[2].space_uuid, "B");

  Screen empty = screen;
  empty.layers.clear();
  empty.active_space_uuid = "C";
  stash_layers_into_desktop(empty);
  EXPECT_EQ(empty.desktops.size(), 3u) << "no live layers: nothing appended";
}

TEST(Refit, ScalesAndMovesLiveAndStoredLayers) {
  Screen screen = bound_screen("A", {layer("One", 0, {section("Right", 960, 0, 960, 1080)})}, 0);
  screen.desktops.push_back(Desktop{"B", {layer("Other", 0, {section("Left", 0, 0, 960, 1080)})}, 0, false});
  std::vector<Screen> screens = {screen};

  // Going from 1920 x 1080 to 2560 x 1440 scales x and width by 2560/1920 and height by 1440/1080:
  // x 960 becomes 1280, width 960 becomes 1280, height 1080 becomes 1440.
  refit_to_displays(screens, {{0, 0, 0, 2560, 1440, "Wide"}});
  EXPECT_EQ(screens[0].layers[0].sections[0].x, 1280);
  EXPECT_EQ(screens[0].layers[0].sections[0].width, 1280);
  EXPECT_EQ(screens[0].layers[0].sections[0].height, 1440);
  EXPECT_EQ(screens[0].desktops[1].layers[0].sections[0].width, 1280) << "stored desktops are re-fitted too";
  EXPECT_EQ(screens[0].name, "Wide");
  EXPECT_EQ(screens[0].width, 2560);

  // Same size but moved to (2560, 30): the section moves by the change in origin, so x 1280
  // becomes 3840 and y 0 becomes 30.
  refit_to_displays(screens, {{0, 2560, 30, 2560, 1440, "Moved"}});
  EXPECT_EQ(screens[0].layers[0].sections[0].x, 3840);
  EXPECT_EQ(screens[0].layers[0].sections[0].y, 30);
  EXPECT_EQ(screens[0].layers[0].sections[0].width, 1280);

  const std::vector<Screen> unmatched = screens;
  // A display whose index matches no screen leaves every screen as it was.
  refit_to_displays(screens, {{1, 0, 0, 100, 100, "Other"}});
  EXPECT_EQ(screens, unmatched);

  screens[0].width = 0;
  // A stored width of 0 gives no scale, so the section is only moved by the change in x (2560 to
  // 0): 3840 - 2560 = 1280, with the width kept.
  refit_to_displays(screens, {{0, 0, 30, 1000, 1440, "Zero"}});
  EXPECT_EQ(screens[0].layers[0].sections[0].x, 1280) << "width 0: translated, not scaled";
  EXPECT_EQ(screens[0].layers[0].sections[0].width, 1280);
}

// A stored size that is zero, or so small that the scale is not finite, translates only; a value
// that a finite scale would still carry past the largest double keeps its stored value.
TEST(Refit, DegenerateStoredSizesNeverGiveNonFiniteSections) {
  struct Case {
    const char* what;
    double stored_width, stored_height;
    Section expected;
  };
  // The display is at (10, 20) and is 2560 x 1440; the section starts at x 100000, y 50, 200 x
  // 100. For zero width, x only moves to 100010 while the height scale of 2 gives y 120 and height
  // 200. For 1e-300 width the scale is about 2.56e303, so x would pass the largest double and
  // keeps 100000, while the width 5.12e305 is still finite.
  const std::vector<Case> cases = {
      {"zero width", 0, 720, section("S", 100010, 120, 200, 200)},
      {"subnormal width", 1e-310, 720, section("S", 100010, 120, 200, 200)},
      {"subnormal height", 1280, 1e-310, section("S", 200010, 70, 400, 100)},
      {"overflowing x", 1e-300, 720, section("S", 100000, 120, (2560 / 1e-300) * 200, 200)},
  };
  for (const Case& c : cases) {
    Screen screen = bound_screen("A", {layer("One", 0, {section("S", 100000, 50, 200, 100)})}, 0);
    screen.width = c.stored_width;
    screen.height = c.stored_height;
    std::vector<Screen> screens = {screen};
    refit_to_displays(screens, {{0, 10, 20, 2560, 1440, "Wide"}});
    // Both the live layer and the stored desktop's copy must get the same result.
    for (const Layer& refitted : {screens[0].layers[0], screens[0].desktops[0].layers[0]}) {
      const Section& got = refitted.sections[0];
      EXPECT_EQ(got.x, c.expected.x) << c.what;
      EXPECT_EQ(got.y, c.expected.y) << c.what;
      EXPECT_EQ(got.width, c.expected.width) << c.what;
      EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
    EXPECT_EQ(screens[0].width, 2560) << c.what;
  }
}

TEST(SectionNames, LegacyNamesAreMigrated) {
  // Only the four corner abbreviations and "Col " followed by ASCII digits alone are renamed;
  // lowercase, a missing space, no digits, a trailing letter or a non-ASCII digit keep the name as
  // it was.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TL", "Top Left"},   {"TR", "Top Right"},     {"BL", "Bottom Left"}, {"BR", "Bottom Right"},
      {"Col 3", "Column 3"}, {"Col 12", "Column 12"}, {"Col ", "Col "},      {"Col 3a", "Col 3a"},
      {"col 3", "col 3"},   {"Col3", "Col3"},         {"tl", "tl"},          {"Col ٣", "Col ٣"},
  };
  for (const auto& [name, migrated] : cases) EXPECT_EQ(migrate_section_name(name), migrated) << name;
}

TEST(Normalise, LegacyScreensWithoutDesktops) {
  sim::SimDesktop desktop;
  // The Space query fails here, so normalising does not bind or switch any Space.
  desktop.spaces.remove_all_libraries();
  os::ScopedPlatform use(desktop.platform());
  SpaceState spaces;

  AppInstance kept1{"a1", "com.example.one", "One", std::nullopt, 0, "", 11, 1};
  // Unlike the other two apps, this one has a value in its fourth field rather than nullopt, and
  // it is the one dropped by normalising.
  AppInstance dropped{"a2", "com.example.two", "Two", 42, 0, "", 0, 2};
  AppInstance kept3{"a3", "com.example.three", "Three", std::nullopt, 0, "", 33, 3};
  Section legacy = section("TL", 0, 0, 960, 1080);
  legacy.apps = {kept1, dropped, kept3};

  Workspace workspace;
  workspace.layout_setup_done = true;
  Screen with_layers;
  with_layers.display_index = 0;
  with_layers.width = 1920;
  with_layers.height = 1080;
  with_layers.layers = {layer("One", 0, {legacy})};
  Screen bare;
  bare.display_index = 1;
  bare.x = 1920;
  bare.width = 1920;
  bare.height = 1080;
  workspace.screens = {with_layers, bare};

  // An empty display list means no screen is refitted.
  normalise_loaded_workspace(workspace, {}, spaces);
  const Screen& first = workspace.screens[0];
  ASSERT_EQ(first.desktops.size(), 1u);
  EXPECT_EQ(first.desktops[0].space_uuid, "");
  // A screen that had layers gets one unbound desktop copying them, and both take the workspace's
  // former setup flag (true).
  EXPECT_TRUE(first.desktops[0].layout_setup_done);
  EXPECT_TRUE(first.layout_setup_done);
  EXPECT_EQ(first.layers[0].sections[0].name, "Top Left");
  EXPECT_EQ(first.desktops[0].layers[0].sections[0].name, "Top Left");
  EXPECT_EQ(first.layers[0].sections[0].apps, (std::vector<AppInstance>{kept1, kept3}));
  EXPECT_EQ(first.desktops[0].layers[0].sections[0].apps, (std::vector<AppInstance>{kept1, kept3}));

  const Screen& second = workspace.screens[1];
  ASSERT_EQ(second.desktops.size(), 1u);
  ASSERT_EQ(second.layers.size(), 1u);
  // A screen with no layers gets a default set for its stored frame, so the first column starts at
  // its x of 1920.
  EXPECT_EQ(second.layers[0].sections[0].x, 1920) << "a default layer set for the stored frame";
  EXPECT_FALSE(second.layout_setup_done);
  // The workspace flag is recomputed from the screens, and the bare screen's false makes it false.
  EXPECT_FALSE(workspace.layout_setup_done) << "recomputed from the screens";
}

TEST(Normalise, ScreenTakesTheSpaceOfItsFirstDesktopThenRefitsAndSyncs) {
  sim::SimDesktop desktop;
  desktop.set_screens({{{0, 0, 2560, 1440}, {0, 0, 2560, 1440}, "Wide"}});
  desktop.spaces.set_display_spaces({{"B", {"A", "B"}}});
  os::ScopedPlatform use(desktop.platform());
  SpaceState spaces;

  Screen screen = bound_screen("A", {}, 0);
  screen.active_space_uuid = "";
  screen.desktops[0].layers = {layer("Stored", 0, {section("Right", 960, 0, 960, 1080)})};
  Workspace workspace;
  workspace.screens = {screen};

  // The empty active UUID is first filled from the first desktop ("A"). Refitting from 1920 to
  // 2560 then moves the stored section to 1280. Syncing to the current Space "B" stashes into A's
  // desktop and appends a fresh desktop for B.
  normalise_loaded_workspace(workspace, {{0, 0, 0, 2560, 1440, "Wide"}}, spaces);
  const Screen& result = workspace.screens[0];
  // Bound to A from the start, so A keeps the stored layers (re-fitted) and B gets a fresh set.
  ASSERT_EQ(result.desktops.size(), 2u);
  EXPECT_EQ(result.desktops[0].space_uuid, "A");
  EXPECT_EQ(result.desktops[0].layers[0].name, "Stored");
  EXPECT_EQ(result.desktops[0].layers[0].sections[0].x, 1280);
  EXPECT_EQ(result.active_space_uuid, "B");
  EXPECT_EQ(result.layers[0].name, "Layer 1");
  EXPECT_EQ(result.layers[0].sections.size(), 2u);
  // The fresh set is fitted to the 2560-wide frame, so its second column starts at 1280.
  EXPECT_EQ(result.layers[0].sections[1].x, 1280) << "the fresh set fits the re-fitted frame";
}

}  // namespace
}  // namespace korvanta
