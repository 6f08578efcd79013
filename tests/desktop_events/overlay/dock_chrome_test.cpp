/*
 * Tests the Dock and activation helpers against a simulated desktop. The desktop's app journal
 * records each presentation-options write, policy change and activation, and its virtual clock
 * makes any wait show up as elapsed time. Direct calls run on the test's thread, which acts as the
 * main thread. on_worker runs a call on another thread and joins it without pumping, so posted
 * steps wait in the main queue until shell.pump(). Hide and restore share a DockState: hide saves
 * the options it found and sets dock_hidden, restore writes the saved value back and clears both,
 * and each does nothing when the flag already matches. Settings helpers are checked through
 * shell.requests and shell.failures, which makes the named request fail with the given text.
 */
#include "desktop_events/overlay/dock_chrome.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_desktop.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"
#include "support/log_capture.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using Journal = std::vector<std::string>;

// A headless shell on a simulated desktop and virtual time; the test's thread is the main thread.
struct DockWorld {
  sim::SimDesktop desktop;
  // Declared after desktop and before shell, and members are built in declaration order, so the
  // shell is constructed with this already in place.
  os::ScopedPlatform use{desktop.platform()};
  shell::HeadlessShell shell{desktop.clock, shell::build_app_context()};
  DockState dock;

  // Clearing the requests made while the shell starts means each test sees only its own.
  DockWorld() { shell.run({}); shell.requests.clear(); }

  // join() blocks the test's thread, which is the main thread, and nothing pumps meanwhile. Any
  // step the body posts to the main queue stays pending until a later shell.pump().
  template <class F>
  void on_worker(F body) {
    std::thread worker(body);
    worker.join();
  }
};

TEST(DockChrome, HidingAndRestoringOnTheMainThreadSavesAndWritesBackTheWholeOptions) {
  struct Case {
    const char* what;
    std::uint64_t found;
    Journal after_hide;
    Journal after_restore;
  };
  // The second case is 0b1001 = 9; hide ORs in the HideDock bit, giving 11, and restore writes the
  // saved 9. In the third case the bit is already set, so hide writes nothing, but restore still
  // writes the saved value 3.
  const std::vector<Case> cases = {
      {"the Dock shown", 0, {"presentation 2"}, {"presentation 2", "presentation 0"}},
      {"other options are kept", 0b1001, {"presentation 11"}, {"presentation 11", "presentation 9"}},
      {"HideDock already set: not written, still restored", 0b11, {}, {"presentation 3"}},
  };
  for (const Case& c : cases) {
    // A fresh world for each case, so no DockState or journal entries carry over.
    DockWorld world;
    world.desktop.own_app.script_presentation_options(c.found);
    hide_dock_for_overlay(world.shell, world.dock);
    EXPECT_TRUE(world.dock.dock_hidden) << c.what;
    EXPECT_EQ(world.dock.saved_presentation_options, c.found) << c.what;
    EXPECT_EQ(world.desktop.own_app.presentation_options() & os::kPresentationHideDock, os::kPresentationHideDock);
    hide_dock_for_overlay(world.shell, world.dock);  // already hidden: changes nothing
    EXPECT_EQ(world.desktop.own_app.journal(), c.after_hide) << c.what;

    restore_dock_after_overlay(world.shell, world.dock);
    restore_dock_after_overlay(world.shell, world.dock);  // already restored: changes nothing
    EXPECT_FALSE(world.dock.dock_hidden) << c.what;
    EXPECT_EQ(world.dock.saved_presentation_options, 0u) << c.what;
    EXPECT_EQ(world.desktop.own_app.presentation_options(), c.found) << c.what;
    EXPECT_EQ(world.desktop.own_app.journal(), c.after_restore) << c.what;
    // On the main thread both steps run inline, so no virtual time passes.
    EXPECT_EQ(world.desktop.clock.elapsed(), 0ns) << c.what;
  }
}

TEST(DockChrome, FromAWorkerWhileMainDoesNotPumpTheStepsGiveUpAfterTheirBudgetAndApplyLater) {
  DockWorld world;
  testing_support::LogCapture log;
  world.desktop.own_app.script_presentation_options(0b1000);

  world.on_worker([&] { hide_dock_for_overlay(world.shell, world.dock); });
  // The worker waits its 500 ms budget for a main thread that never pumps, then gives up without
  // setting dock_hidden.
  EXPECT_EQ(world.desktop.clock.elapsed(), 500ms);
  EXPECT_EQ(log.take(), "warning korvanta_lib::dock_chrome: hide_dock_for_overlay: main-thread apply timed out\n");
  EXPECT_FALSE(world.dock.dock_hidden);
  EXPECT_TRUE(world.desktop.own_app.journal().empty());

  // The step was not lost: it runs when the main thread gets to it.
  world.shell.pump();
  EXPECT_TRUE(world.dock.dock_hidden);
  EXPECT_EQ(world.desktop.own_app.journal(), Journal{"presentation 10"});

  // Hidden already: a second show neither posts nor waits.
  world.on_worker([&] { hide_dock_for_overlay(world.shell, world.dock); });
  EXPECT_EQ(world.desktop.clock.elapsed(), 500ms);
  // dock_hidden is already true, so nothing is queued and no budget is spent.
  EXPECT_EQ(world.shell.main_queue().pending(), 0u);

  world.on_worker([&] { restore_dock_after_overlay(world.shell, world.dock); });
  // The restore waits its own 500 ms budget: 500 + 500 = 1000 ms.
  EXPECT_EQ(world.desktop.clock.elapsed(), 1000ms);
  EXPECT_EQ(log.take(),
            "warning korvanta_lib::dock_chrome: hide_dock_for_overlay: main-thread apply timed out\n"
            "warning korvanta_lib::dock_chrome: restore_dock_after_overlay: main-thread restore timed out\n");
  world.shell.pump();
  EXPECT_FALSE(world.dock.dock_hidden);
  EXPECT_EQ(world.desktop.own_app.presentation_options(), 0b1000u);

  // Restored already: a second hide of the overlay neither posts nor waits.
  world.on_worker([&] { restore_dock_after_overlay(world.shell, world.dock); });
  EXPECT_EQ(world.desktop.clock.elapsed(), 1000ms);
  EXPECT_EQ(world.shell.main_queue().pending(), 0u);
}

TEST(DockChrome, ResignToAccessoryWaitsAtMostTwoSecondsThenPausesFiftyMilliseconds) {
  DockWorld world;
  testing_support::LogCapture log;
  resign_to_accessory(world.shell);
  // Run on the main thread, the switch applies at once and only the 50 ms pause passes.
  EXPECT_EQ(world.desktop.clock.elapsed(), 50ms);
  EXPECT_EQ(world.desktop.own_app.policy(), os::ActivationPolicy::accessory);
  EXPECT_EQ(log.take(), "");

  world.desktop.own_app.clear_journal();
  world.on_worker([&] { resign_to_accessory(world.shell); });
  // 50 ms from the first call, then a 2000 ms timeout on the worker plus the same 50 ms pause,
  // which follows even when the wait fails.
  EXPECT_EQ(world.desktop.clock.elapsed(), 50ms + 2000ms + 50ms);
  EXPECT_EQ(log.take(),
            "warning korvanta_lib::permissions_ui: resign_to_accessory: main-thread Accessory flip timed out\n");
  world.shell.pump();
  EXPECT_EQ(world.desktop.own_app.journal(), Journal{"policy accessory"});

  // A refused switch is ignored and logs nothing more.
  world.desktop.own_app.refuse_policy_changes(true);
  resign_to_accessory(world.shell);
  EXPECT_EQ(log.take(),
            "warning korvanta_lib::permissions_ui: resign_to_accessory: main-thread Accessory flip timed out\n");
}

TEST(DockChrome, ActivationAndPolicyRunOnTheMainThreadAndAreNotWaitedFor) {
  DockWorld world;
  world.on_worker([&] {
    set_activation_policy(world.shell, os::ActivationPolicy::regular);
    activate_app(world.shell);
  });
  EXPECT_EQ(world.desktop.clock.elapsed(), 0ns);
  EXPECT_TRUE(world.desktop.own_app.journal().empty());
  world.shell.pump();
  // Both steps were posted from the worker in call order and only run once the main thread pumps.
  EXPECT_EQ(world.desktop.own_app.journal(), (Journal{"policy regular", "activate", "activate running 2"}));
}

TEST(DockChrome, ShowSettingsActivatesThenShowsAndFocusesTheSettingsWindow) {
  DockWorld world;
  world.desktop.own_app.set_activation_policy(os::ActivationPolicy::accessory);
  world.desktop.own_app.clear_journal();

  // Hidden: activating for settings does not focus it.
  activate_for_settings(world.shell);
  EXPECT_TRUE(world.shell.requests.empty());
  EXPECT_EQ(world.desktop.own_app.policy(), os::ActivationPolicy::regular);

  ASSERT_TRUE(show_settings(world.shell));
  EXPECT_EQ(world.shell.requests, (Journal{"show settings", "focus settings"}));
  EXPECT_TRUE(world.shell.window("settings")->visible);
  EXPECT_TRUE(world.shell.window("settings")->focused);

  // Visible onboarding and settings windows are focused, onboarding first.
  ASSERT_TRUE(world.shell.create_window({.label = "onboarding", .visible = true}));
  world.shell.requests.clear();
  activate_for_settings(world.shell);
  // The onboarding window is focused before settings.
  EXPECT_EQ(world.shell.requests, (Journal{"focus onboarding", "focus settings"}));
}

TEST(DockChrome, SettingsWindowFailures) {
  DockWorld world;
  // Each failures entry makes the request named by its key fail with that text.
  world.shell.failures["show settings"] = "cannot show";
  EXPECT_EQ(show_settings(world.shell).error(), "cannot show");
  world.shell.failures["hide settings"] = "cannot hide";
  EXPECT_EQ(hide_settings(world.shell).error(), "cannot hide");
  EXPECT_EQ(world.desktop.own_app.policy(), os::ActivationPolicy::regular);

  world.shell.close("settings");
  // Closing is posted; the pump is needed before the window is gone.
  world.shell.pump();
  world.desktop.own_app.clear_journal();
  EXPECT_EQ(show_settings(world.shell).error(), "settings window missing");
  // Regular and active all the same.
  EXPECT_EQ(world.desktop.own_app.journal(), (Journal{"policy regular", "activate", "activate running 2"}));
  world.desktop.own_app.clear_journal();
  EXPECT_EQ(hide_settings(world.shell).error(), "settings window missing");
  // A missing window stops hide_settings before the policy change, so the journal stays empty.
  EXPECT_TRUE(world.desktop.own_app.journal().empty());  // the policy is left alone
}

TEST(DockChrome, HideSettingsHidesAndReturnsToAccessory) {
  DockWorld world;
  ASSERT_TRUE(show_settings(world.shell));
  // After a successful hide, the policy goes back to accessory.
  ASSERT_TRUE(hide_settings(world.shell));
  EXPECT_FALSE(world.shell.window("settings")->visible);
  EXPECT_EQ(world.desktop.own_app.policy(), os::ActivationPolicy::accessory);
}

}  // namespace
}  // namespace korvanta
