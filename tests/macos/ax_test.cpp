/*
 * Checks the accessibility window services against a simulated desktop: listing open windows,
 * focusing, setting a frame, and finding the frontmost application and window. Each test builds
 * applications and windows in sim::SimApplications and may inject failures into attribute copies,
 * attribute sets, actions or application-element creation. It then calls one service and checks
 * the value or error text it returns. Several tests also check the simulator's journal, which
 * records every set and perform call in order, and the frame counter that ScopedFrameCounter
 * attaches.
 */
#include "macos/ax.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "support/log_capture.h"

namespace korvanta {
namespace {

using os::ActivationPolicy;
using sim::SimWindow;

// Fields initialise in declaration order, so `apps` binds to an existing desktop and the platform
// scope is installed last and removed first; every service call in a test body sees only this
// simulated desktop.
class AxTest : public ::testing::Test {
 protected:
  sim::SimDesktop desktop;
  sim::SimApplications& apps = desktop.apps;
  os::ScopedPlatform use{desktop.platform()};
};

// Exclusions traced from the setup: this program's own pid 50, the accessory-policy app 60 and the
// app with an empty bundle id all drop out. Among the editor's windows, cg id 0, the
// AXFloatingWindow and the 0.5-wide window are dropped. An empty role is kept. window_index counts
// only the windows that are listed, which is why "docked" is 2 and not 5.
TEST_F(AxTest, ListingKeepsOnlyStandardWindowsOfOtherRegularApplications) {
  apps.set_own_pid(50);
  apps.add_app({50, kOwnBundleId, "Korvanta"});
  apps.add_window(50, {7, "Overlay", "AXWindow", {0, 0, 100, 100}});
  apps.add_app({60, "com.example.menutool", "Menu Tool", ActivationPolicy::accessory});
  apps.add_window(60, {8, "Menu", "AXWindow", {0, 0, 100, 100}});
  apps.add_app({70, "", "No Bundle"});
  apps.add_window(70, {9, "Bare", "AXWindow", {0, 0, 100, 100}});

  apps.add_app({100, "com.example.editor", "Editor"});
  apps.add_window(100, {11, "one", "AXWindow", {10, 20, 300, 400}});
  apps.add_window(100, {0, "unnumbered", "AXWindow", {0, 0, 300, 400}});
  apps.add_window(100, {12, "palette", "AXFloatingWindow", {0, 0, 300, 400}});
  apps.add_window(100, {13, "tiny", "AXWindow", {0, 0, 0.5, 400}});
  apps.add_window(100, {14, "no role", "", {1, 2, 3, 4}});
  const sim::NodeId docked = apps.add_window(100, {15, "docked", "AXWindow", {5, 6, 0, 0}, true});
  // Failed size and position copies do not drop the window; the expected row below lists it with a
  // zero frame.
  apps.fail_copy(docked, "AXSize", os::kAxNoValue);
  apps.fail_copy(docked, "AXPosition", os::kAxCannotComplete);

  apps.add_app({200, "com.example.locked", "Locked"});
  apps.add_window(200, {21, "hidden", "AXWindow", {0, 0, 100, 100}});
  // An application whose window list cannot be read, and one whose application element cannot be
  // created, are skipped without failing the whole listing.
  apps.fail_copy(apps.app_node(200), "AXWindows", os::kAxCannotComplete);
  apps.add_app({300, "com.example.gone", "Gone"});
  apps.fail_application_element(300);

  apps.add_app({400, "com.example.term", ""});
  const sim::NodeId untitled = apps.add_window(400, {41, "x", "AXWindow", {0, 0, 800, 600}});
  // An empty app name and a failed AXTitle copy both come through as empty strings.
  apps.fail_copy(untitled, "AXTitle", os::kAxNoValue);

  auto windows = list_open_windows();
  ASSERT_TRUE(windows.has_value()) << windows.error();
  // Field order is pid, bundle id, app name, title, window_index, cg_window_id, x, y, width,
  // height, as the JSON test below shows.
  const std::vector<OpenWindow> expected = {
      {100, "com.example.editor", "Editor", "one", 0, 11, 10, 20, 300, 400},
      {100, "com.example.editor", "Editor", "no role", 1, 14, 1, 2, 3, 4},
      {100, "com.example.editor", "Editor", "docked", 2, 15, 0, 0, 0, 0},
      {400, "com.example.term", "", "", 0, 41, 0, 0, 800, 600},
  };
  EXPECT_EQ(*windows, expected);
}

TEST_F(AxTest, ListingWithoutTrustFails) {
  apps.set_trusted(false);
  auto windows = list_open_windows();
  ASSERT_FALSE(windows.has_value());
  EXPECT_EQ(windows.error(),
            "Accessibility permission required. Open System Settings > Privacy & Security > Accessibility "
            "and enable Korvanta.");
}

// Keys come out sorted, as nlohmann::json's default object map orders them. The frame fields
// serialise as floating point ("4.0") while pid, index and cg id stay integers.
TEST_F(AxTest, OpenWindowJsonHasExactlyTheTenKeys) {
  nlohmann::json json = OpenWindow{7, "b", "A", "t", 1, 42, 1.5, 2, 3, 4};
  EXPECT_EQ(json.dump(),
            R"({"app_name":"A","bundle_id":"b","cg_window_id":42,"height":4.0,"pid":7,"title":"t",)"
            R"("width":3.0,"window_index":1,"x":1.5,"y":2.0})");
}

// The journal shows the frame is applied as two size-then-position passes after leaving full
// screen, and two more after un-minimising. The frame counter still rises by just one for the
// whole successful call.
TEST_F(AxTest, FrameOfAMinimisedFullScreenWindowIsSetBeforeAndAfterRestoring) {
  apps.add_app({100, "com.example.editor", "Editor"});
  apps.add_window(100, {42, "doc", "AXWindow", {0, 0, 500, 500}, true, true});
  std::atomic<std::uint64_t> frames{0};
  const ScopedFrameCounter counting{frames};

  ASSERT_TRUE(set_window_frame(100, 42, 10, 20, 800, 600));

  const std::vector<std::string> expected = {
      "set cg 42 AXFullScreen false", "set cg 42 AXSize 800x600", "set cg 42 AXPosition 10,20",
      "set cg 42 AXSize 800x600",     "set cg 42 AXPosition 10,20", "set cg 42 AXMinimized false",
      "set cg 42 AXSize 800x600",     "set cg 42 AXPosition 10,20", "set cg 42 AXSize 800x600",
      "set cg 42 AXPosition 10,20",
  };
  EXPECT_EQ(apps.journal(), expected);
  EXPECT_EQ(apps.window(100, 42), (SimWindow{42, "doc", "AXWindow", {10, 20, 800, 600}, false, false}));
  EXPECT_EQ(frames.load(), 1u);
}

// A refused AXSize does not stop the AXPosition attempt. The error carries the size failure's
// code, and no retry pass follows. The frame counter is only bumped on success.
TEST_F(AxTest, RefusedSizeFailsWithTheSizeCodeAfterTryingThePosition) {
  apps.add_app({100, "com.example.editor", "Editor"});
  const sim::NodeId window = apps.add_window(100, {42, "doc", "AXWindow", {0, 0, 500, 500}});
  apps.fail_set(window, "AXSize", os::kAxCannotComplete);
  std::atomic<std::uint64_t> frames{0};
  const ScopedFrameCounter counting{frames};

  auto result = set_window_frame(100, 42, 10, 20, 800, 600);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to set frame for pid 100 cg 42 (AXError -25204)");
  EXPECT_EQ(apps.journal(), (std::vector<std::string>{"set cg 42 AXSize 800x600", "set cg 42 AXPosition 10,20"}));
  EXPECT_EQ(frames.load(), 0u);
}

// Each row is pid, cg id and the exact message. A cg id of 0 is rejected before any lookup. Only
// an unreadable AXWindows gets the permission hint appended. The AXPanel window 43 is treated as
// not found, like a missing id.
TEST_F(AxTest, FocusAndFrameErrors) {
  apps.add_app({100, "com.example.editor", "Editor"});
  apps.add_window(100, {42, "doc", "AXWindow", {0, 0, 500, 500}});
  apps.add_window(100, {43, "panel", "AXPanel", {0, 0, 500, 500}});
  apps.add_app({200, "com.example.empty", "Empty"});
  apps.add_app({300, "com.example.locked", "Locked"});
  apps.fail_copy(apps.app_node(300), "AXWindows", os::kAxApiDisabled);
  apps.add_app({400, "com.example.noelement", "No Element"});
  apps.fail_application_element(400);
  apps.add_app({500, "com.example.stubborn", "Stubborn"});
  apps.add_window(500, {55, "doc", "AXWindow", {0, 0, 500, 500}});
  apps.refuse_activation(500);

  const std::string grant =
      ". Grant Accessibility permission to Korvanta in System Settings > Privacy & Security > Accessibility.";
  const std::vector<std::tuple<std::int32_t, std::uint32_t, std::string>> cases = {
      {100, 0, "cg_window_id required to address a window for pid 100"},
      {400, 1, "AXUIElementCreateApplication failed for pid 400"},
      {300, 1, "Cannot read AXWindows for pid 300 (AXError -25211)" + grant},
      {200, 1, "No windows for pid 200"},
      {100, 99, "No window with cg_window_id 99 for pid 100"},
      {100, 43, "No window with cg_window_id 43 for pid 100"},
      {500, 55, "activateWithOptions failed for pid 500"},
  };
  for (const auto& [pid, cg, message] : cases) {
    auto focused = focus_window(pid, cg);
    ASSERT_FALSE(focused.has_value()) << message;
    EXPECT_EQ(focused.error(), message);
  }
  // Moving shares the lookup messages but has no window-number check of its own.
  auto moved = set_window_frame(100, 43, 0, 0, 10, 10);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "No window with cg_window_id 43 for pid 100");

  // Without trust, each operation fails with its own message before any lookup.
  apps.set_trusted(false);
  EXPECT_EQ(focus_window(100, 42).error(), "Accessibility permission required to focus windows.");
  EXPECT_EQ(set_window_frame(100, 42, 0, 0, 1, 1).error(), "Accessibility permission required to resize windows.");
}

// A successful focus raises the window, sets AXFrontmost on the application and then activates it.
// In the z-order only 41 moves to the front; 51 and 42 keep their relative order.
TEST_F(AxTest, FocusRaisesTheWindowAndActivatesItsApplicationEvenWhenRaiseFails) {
  apps.add_app({100, "com.example.editor", "Editor"});
  const sim::NodeId first = apps.add_window(100, {41, "a", "AXWindow", {0, 0, 500, 500}});
  apps.add_window(100, {42, "b", "AXWindow", {0, 0, 500, 500}});
  apps.add_app({200, "com.example.other", "Other"});
  apps.add_window(200, {51, "c", "AXWindow", {0, 0, 500, 500}});

  ASSERT_TRUE(focus_window(100, 41));
  EXPECT_EQ(apps.z_order(), (std::vector<std::uint32_t>{41, 51, 42}));
  EXPECT_EQ(apps.frontmost_pid(), 100);
  EXPECT_EQ(apps.journal(), (std::vector<std::string>{"perform cg 41 AXRaise", "set pid 100 AXFrontmost true",
                                                       "activate pid 100"}));

  // A failed AXRaise is only logged with its code; the focus call still succeeds and the app
  // becomes frontmost again.
  apps.fail_action(first, "AXRaise", os::kAxCannotComplete);
  apps.set_frontmost(200);
  testing_support::LogCapture log;
  EXPECT_TRUE(focus_window(100, 41));
  EXPECT_NE(log.take().find("AXRaise failed for pid 100 cg 41: -25204"), std::string::npos);
  EXPECT_EQ(apps.frontmost_pid(), 100);

  apps.add_app({300, "com.example.quitting", "Quitting"});
  apps.add_window(300, {61, "d", "AXWindow", {0, 0, 500, 500}});
  apps.quit_app(300);
  // The first 30 characters are exactly the fixed prefix, so the varying pid and code after it are
  // not compared.
  EXPECT_EQ(focus_window(300, 61).error().substr(0, 30), "Cannot read AXWindows for pid ");
}

// The setup here has only accessory-policy apps and none is made frontmost, which gives the error.
// When this program itself is frontmost, the first other regular application is reported instead,
// with an empty name shown as "app". A frontmost accessory application that is not this program is
// reported as it is.
TEST_F(AxTest, FrontmostApplicationFallsBackToTheFirstOtherRegularApplication) {
  apps.set_own_pid(50);
  apps.add_app({50, kOwnBundleId, "Korvanta", ActivationPolicy::accessory});
  apps.add_app({60, "com.example.helper", "Helper", ActivationPolicy::accessory});
  EXPECT_EQ(frontmost_app().error(), "No frontmost application");

  apps.add_app({70, "", ""});
  apps.add_app({80, "com.example.editor", "Editor"});
  apps.set_frontmost(50);
  EXPECT_EQ(frontmost_app(), (FrontmostApp{"", "app", 70}));

  apps.set_frontmost(80);
  EXPECT_EQ(frontmost_app(), (FrontmostApp{"com.example.editor", "Editor", 80}));
  apps.set_frontmost(60);
  EXPECT_EQ(frontmost_app(), (FrontmostApp{"com.example.helper", "Helper", 60}));
}

// With no windows the error names the frontmost pid. With windows, the focused window is used
// first (32 here), then AXMainWindow, then the first standard window with a nonzero cg id,
// skipping the unnumbered one.
TEST_F(AxTest, FrontmostWindowPrefersFocusedThenMainThenFirstNumberedStandardWindow) {
  apps.add_app({80, "com.example.editor", "Editor"});
  apps.set_frontmost(80);
  EXPECT_EQ(frontmost_focused_window().error(), "cg_window_id required to assign frontmost pid 80");

  const sim::NodeId app = apps.app_node(80);
  apps.add_window(80, {0, "unnumbered", "AXWindow", {0, 0, 10, 10}});
  apps.add_window(80, {31, "first", "AXWindow", {0, 0, 10, 10}});
  apps.add_window(80, {32, "second", "AXWindow", {0, 0, 10, 10}});
  EXPECT_EQ(frontmost_focused_window(), (FrontmostWindow{"com.example.editor", "Editor", 80, 32}));

  apps.fail_copy(app, "AXFocusedWindow", os::kAxNoValue);
  ASSERT_TRUE(focus_window(80, 31));
  EXPECT_EQ(frontmost_focused_window()->cg_window_id, 31u) << "the main window";

  apps.fail_copy(app, "AXMainWindow", os::kAxNoValue);
  ASSERT_TRUE(focus_window(80, 32));
  // Window 32 was just focused, yet 31 comes back because both the focused- and main-window copies
  // now fail.
  EXPECT_EQ(frontmost_focused_window()->cg_window_id, 31u) << "the first numbered standard window";

  apps.set_trusted(false);
  // Losing trust yields the same message as having no usable window, not a permission error.
  EXPECT_EQ(frontmost_focused_window().error(), "cg_window_id required to assign frontmost pid 80");
}

}  // namespace
}  // namespace korvanta
