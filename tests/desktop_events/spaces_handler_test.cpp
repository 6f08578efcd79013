#include "desktop_events/spaces_handler.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/headless_shell.h"
#include "state/defaults.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"
#include "support/desktop_test.h"

namespace korvanta {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

struct RecordingOverlay final : shell::OverlayWindows {
  Status show_overlay_windows(bool, std::uint64_t) override { return {}; }
  void take_keyboard(std::uint64_t) override {}
  void hide_overlay_windows() override { ++hides; }
  void hide_after_dismissal() override { ++hides; }
  int hides = 0;
};

// Two displays, Space S1 shown on the first and S3 on the second; the live workspace is bound to
// them and the process's snapshot holds them, as after start-up. Nothing is saved yet.
class SpaceChangeHandling : public testing_support::DesktopTest {
 protected:
  SpaceChangeHandling() {
    desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, "A"},
                         {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, "B"}});
    desktop.spaces.set_display_spaces({{"S1", {"S1", "S2"}}, {"S3", {"S3"}}});
    Workspace start = default_workspace(*list_displays());
    sync_spaces(start, spaces);
    start.screens[0].layers[0].name = "Coding";
    state = std::make_shared<AppState>(std::move(start));
  }

  // Switches as the user would, from a thread that is not the main thread, as the system delivers.
  void switch_from_another_thread(std::size_t display, const std::string& space) {
    std::thread([&] { ASSERT_TRUE(desktop.switch_space(display, space)); }).join();
  }

  sim::SimClock clock;
  shell::HeadlessShell shell{clock};
  RecordingOverlay overlay;
  std::shared_ptr<AppState> state;
};

TEST_F(SpaceChangeHandling, ASwitchIsAppliedSavedAnnouncedAndHidesTheOverlayOnTheMainThread) {
  register_spaces_changed_handler(spaces, shell, overlay, state);
  install_space_observers(spaces);

  // The system posts both notifications for the switch; the second finds nothing new.
  switch_from_another_thread(0, "S2");
  EXPECT_EQ(overlay.hides, 0) << "the hide waits for the main thread";
  shell.pump();

  EXPECT_EQ(shell.events, (Events{{"spaces_changed", R"([[0,"S2"],[1,"S3"]])"}, {"overlay_hide", "null"}}));
  EXPECT_EQ(overlay.hides, 1);
  EXPECT_EQ(read_space_snapshot(spaces), (SpaceSnapshot{{0, "S2"}, {1, "S3"}}));
  const Workspace live = *state->workspace->read();
  EXPECT_EQ(live.screens[0].active_space_uuid, "S2");
  EXPECT_EQ(live.screens[0].layers[0].name, "Layer 1") << "the new Space starts with its own layer set";
  EXPECT_EQ(testing_support::read_whole_file(file()), serialize_workspace(live).value());

  // Back to S1: its stored layer set comes back.
  switch_from_another_thread(0, "S1");
  shell.pump();
  EXPECT_EQ(state->workspace->read()->screens[0].layers[0].name, "Coding");
  EXPECT_EQ(overlay.hides, 2);
}

TEST_F(SpaceChangeHandling, NoChangeOrAFailedQueryDoesNothing) {
  register_spaces_changed_handler(spaces, shell, overlay, state);
  const Workspace before = *state->workspace->read();

  on_space_notification(spaces);  // nothing changed since start-up
  desktop.spaces.switch_space(0, "S2");
  desktop.spaces.remove_all_libraries();
  on_space_notification(spaces);  // the query fails
  shell.pump();

  EXPECT_TRUE(shell.events.empty());
  EXPECT_EQ(overlay.hides, 0);
  EXPECT_EQ(read_space_snapshot(spaces), (SpaceSnapshot{{0, "S1"}, {1, "S3"}}));
  EXPECT_EQ(*state->workspace->read(), before);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SpaceChangeHandling, BeforeAHandlerIsRegisteredOnlyTheSnapshotMoves) {
  install_space_observers(spaces);
  desktop.switch_space(1, "S4");
  shell.pump();
  EXPECT_EQ(read_space_snapshot(spaces), (SpaceSnapshot{{0, "S1"}, {1, "S4"}}));
  EXPECT_TRUE(shell.events.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SpaceChangeHandling, AnotherDisplayCountIsAChange) {
  register_spaces_changed_handler(spaces, shell, overlay, state);
  desktop.spaces.set_display_spaces({{"S1", {"S1"}}});
  on_space_notification(spaces);
  shell.pump();
  EXPECT_EQ(shell.events.front(), (std::pair<std::string, std::string>{"spaces_changed", R"([[0,"S1"]])"}));
}

TEST_F(SpaceChangeHandling, ObserversAreInstalledOnce) {
  install_space_observers(spaces);
  install_space_observers(spaces);
  EXPECT_EQ(desktop.notifications.observer_count(os::NotificationCenter::distributed, os::kSpaceChangedNotification), 1u);
  EXPECT_EQ(desktop.notifications.observer_count(os::NotificationCenter::local, os::kActiveSpaceChangedNotification), 1u);
}

}  // namespace
}  // namespace korvanta
