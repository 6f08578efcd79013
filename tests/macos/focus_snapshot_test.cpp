// Capturing the focused element as a path below its window, and giving the focus back.
#include <gtest/gtest.h>

#include "macos/ax.h"
#include "support/desktop_test.h"
#include "support/log_capture.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;

// The Draft window is the second of Mail's two windows, so snapshots taken in it carry
// window_index 1. This program's own window is kept so focus inside it can be tested.
class FocusSnapshotTest : public testing_support::DesktopTest {
 protected:
  FocusSnapshotTest() {
    apps.set_own_pid(50);
    apps.add_app({50, kOwnBundleId, "Korvanta"});
    own_window = apps.add_window(50, {7, "Overlay", "AXWindow", {0, 0, 100, 100}});
    apps.add_app({700, "com.example.mail", "Mail"});
    apps.add_window(700, {41, "Inbox", "AXWindow", {0, 0, 800, 600}});
    window = apps.add_window(700, {42, "Draft", "AXWindow", {0, 0, 800, 600}});
  }

  // Only non-empty title and identifier are stored as attributes, so a test can leave either
  // absent rather than empty.
  sim::NodeId text(sim::NodeId parent, const std::string& role, const std::string& title = "",
                   const std::string& identifier = "") {
    std::map<std::string, os::AxValue> attributes;
    if (!title.empty()) attributes["AXTitle"] = title;
    if (!identifier.empty()) attributes["AXIdentifier"] = identifier;
    return apps.add_element(parent, role, attributes);
  }

  // A chain of `depth` groups below the window, the last one focused.
  void focus_chain(std::size_t depth) {
    sim::NodeId node = window;
    for (std::size_t i = 0; i < depth; ++i) node = text(node, "AXGroup");
    apps.set_focused_element(node);
  }

  sim::NodeId own_window = 0;
  sim::NodeId window = 0;
};

// Each path node is role, title, identifier and position among all the parent's children. The
// field is 1 because the static text precedes it, and the group is 0 because the toolbar was added
// after it. The path starts below the window.
TEST_F(FocusSnapshotTest, ATextFieldThreeLevelsDownIsCapturedAndRestored) {
  const sim::NodeId group = text(window, "AXGroup");
  text(window, "AXToolbar");
  const sim::NodeId scroll = text(group, "AXScrollArea");
  text(scroll, "AXStaticText", "To:");
  const sim::NodeId field = text(scroll, "AXTextField", "Subject", "subject");
  apps.set_focused_element(field);

  const auto snapshot = capture_focus_snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(*snapshot, (FocusSnapshot{700, 1,
                                      {{"AXGroup", "", "", 0},
                                       {"AXScrollArea", "", "", 0},
                                       {"AXTextField", "Subject", "subject", 1}}}));

  apps.set_focused_element(group);
  restore_focus_snapshot(*snapshot);
  EXPECT_EQ(apps.focused_element(), field);
  // Restoring this path advances the simulated clock by exactly 30 ms.
  EXPECT_EQ(desktop.clock.elapsed(), 30ms);
}

// The cases share one fixture, so trust is reset before each. A focused window itself, this
// program's own element, a 64-deep chain and a broken AXParent chain all yield no snapshot.
TEST_F(FocusSnapshotTest, NoSnapshotWhenNothingUsableHasTheFocus) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"no focus", [&] { apps.set_focused_element(std::nullopt); }},
      {"a window itself", [&] { apps.set_focused_element(window); }},
      {"this program", [&] { apps.set_focused_element(text(own_window, "AXButton")); }},
      {"not trusted", [&] { focus_chain(1); apps.set_trusted(false); }},
      {"64 below the window", [&] { focus_chain(64); }},
      {"a chain that never reaches a window", [&] {
         focus_chain(2);
         apps.fail_copy(*apps.focused_element(), "AXParent", os::kAxNoValue);
       }},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    apps.set_trusted(true);
    arrange();
    EXPECT_EQ(capture_focus_snapshot(), std::nullopt);
  }
}

// A chain of 63 groups is accepted and fills the path to kMaxFocusPath, while 64 is rejected
// above, so kMaxFocusPath equals 63.
TEST_F(FocusSnapshotTest, SixtyThreeBelowTheWindowIsTheDeepestPath) {
  focus_chain(63);
  const auto snapshot = capture_focus_snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->path.size(), kMaxFocusPath);
}

// A sheet is not part of the path. Its title picks the window index: the sheet says "Inbox", so
// index 0 is recorded even though the sheet sits under Draft.
TEST_F(FocusSnapshotTest, ASheetStandsForItsWindowAndIsIndexedByTitle) {
  const sim::NodeId sheet = text(window, "AXSheet", "Inbox");
  apps.set_focused_element(text(sheet, "AXButton", "Save"));
  auto snapshot = capture_focus_snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->window_index, 0u);  // the standard window titled "Inbox"
  EXPECT_EQ(snapshot->path, (std::vector<FocusNode>{{"AXButton", "Save", "", 0}}));
}

// Restore first checks the child at the recorded position for a role match. Failing that, it looks
// among children of that role, preferring a matching identifier, then a matching title, then the
// first one. An empty role accepts whatever sits at the position. When nothing matches, focus
// stays put.
TEST_F(FocusSnapshotTest, RestoreFollowsThePathAndFallsBackByRoleIdentifierAndTitle) {
  const sim::NodeId first = text(window, "AXButton", "Send");
  const sim::NodeId second = text(window, "AXTextField", "Body", "body");
  const sim::NodeId third = text(window, "AXTextField", "Notes", "notes");
  struct Case {
    const char* name;
    FocusNode node;
    std::optional<sim::NodeId> focused;  // none: the focus stays where it was
  };
  const std::vector<Case> cases = {
      {"by position", {"AXTextField", "", "", 1}, second},
      {"empty role takes the position", {"", "", "", 0}, first},
      {"role moved: first of that role", {"AXTextField", "", "", 0}, second},
      {"role moved: by identifier", {"AXTextField", "", "notes", 0}, third},
      {"role moved: by title", {"AXTextField", "Notes", "", 7}, third},
      {"nothing matches", {"AXTextField", "Gone", "", 0}, std::nullopt},
      {"no such role", {"AXSlider", "", "", 9}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apps.set_focused_element(window);
    restore_focus_snapshot(FocusSnapshot{700, 1, {c.node}});
    // Focus was put on the window before each restore, so "unchanged" means it is still the
    // window.
    EXPECT_EQ(apps.focused_element(), c.focused.value_or(window));
  }
}

// An out-of-range window index, a quit application and an empty path all return without waiting on
// the clock or logging anything.
TEST_F(FocusSnapshotTest, RestoreDoesNothingSilentlyWhenTheWindowOrApplicationIsGone) {
  testing_support::LogCapture log;
  const FocusSnapshot snapshot{700, 5, {{"AXGroup", "", "", 0}}};
  apps.set_focused_element(window);
  restore_focus_snapshot(snapshot);
  apps.quit_app(700);
  restore_focus_snapshot(FocusSnapshot{700, 0, {{"AXGroup", "", "", 0}}});
  restore_focus_snapshot(FocusSnapshot{700, 0, {}});
  EXPECT_EQ(desktop.clock.elapsed(), 0ms);
  EXPECT_EQ(log.take(), "");
}

}  // namespace
}  // namespace korvanta
