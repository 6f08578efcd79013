/*
 * Exercises HeadlessShell on a simulated clock. Requests made on the main thread act at once,
 * while those from worker threads wait until pump() runs them in call order, recording each in
 * requests and events. A worker's question about a window is answered at once from a registry that
 * already counts that worker's own queued requests. Focus and theme changes reach only the pages
 * whose windows they touch, through window_events, and exit ends run with its code.
 */
#include "shell/headless_shell.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_time.h"

namespace korvanta::shell {
namespace {

// The settings window must already exist, hidden, when the setup callback given to run is called;
// a label never created, such as overlay-0 here, makes is_visible give nullopt rather than false.
TEST(HeadlessShell, CreatesTheSettingsWindowHiddenBeforeSetUp) {
  sim::SimClock clock;
  HeadlessShell shell(clock, build_app_context());
  std::optional<HeadlessWindow> seen_in_setup;
  shell.run([&](Shell&) { seen_in_setup = shell.window("settings"); });
  ASSERT_TRUE(seen_in_setup);
  EXPECT_FALSE(seen_in_setup->visible);
  EXPECT_EQ(seen_in_setup->options.title, "Korvanta Settings");
  EXPECT_EQ(seen_in_setup->width, 980);
  EXPECT_EQ(seen_in_setup->height, 680);
  EXPECT_FALSE(seen_in_setup->options.x.has_value());  // centred
  EXPECT_EQ(shell.is_visible("settings"), false);
  EXPECT_EQ(shell.is_visible("overlay-0"), std::nullopt);
}

TEST(HeadlessShell, RequestsFromOtherThreadsRunOnTheMainThreadInCallOrder) {
  sim::SimClock clock;
  HeadlessShell shell(clock, build_app_context());
  shell.run({});
  // Clearing drops whatever run itself recorded, so only the worker's requests are left to
  // compare.
  shell.requests.clear();
  std::thread worker([&] {
    EXPECT_TRUE(shell.show("settings"));
    EXPECT_TRUE(shell.set_size("settings", 100, 50));
    EXPECT_TRUE(shell.hide("settings"));
    shell.emit("overlay_hide", nlohmann::json());
  });
  worker.join();
  // The worker's calls all returned success without waiting, yet nothing has run, because only the
  // main thread applies them when it pumps.
  EXPECT_TRUE(shell.requests.empty());
  shell.pump();
  // emit does not go into requests; it lands in events, and an empty json value prints as "null".
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"show settings", "set_size settings", "hide settings"}));
  EXPECT_EQ(shell.window("settings")->width, 100);
  EXPECT_EQ(shell.events, (std::vector<std::pair<std::string, std::string>>{{"overlay_hide", "null"}}));
}

TEST(HeadlessShell, CloseIsAlwaysPostedAndFailuresComeBackOnTheMainThread) {
  sim::SimClock clock;
  HeadlessShell shell(clock, build_app_context());
  shell.run({});
  // close is queued even when called on the main thread, so the window is still there until the
  // next pump.
  shell.close("settings");
  EXPECT_TRUE(shell.window("settings"));
  shell.pump();
  EXPECT_FALSE(shell.window("settings"));

  // After the close, show fails at once with the missing label; the failures map makes the named
  // request fail with that text and leaves the window as it was.
  EXPECT_EQ(shell.show("settings").error(), "No window labelled settings");
  ASSERT_TRUE(shell.create_window({.label = "overlay-0", .visible = false}));
  shell.failures["show overlay-0"] = "The window server said no";
  EXPECT_EQ(shell.show("overlay-0").error(), "The window server said no");
  EXPECT_FALSE(shell.window("overlay-0")->visible);
}

// A worker asks about windows without waiting for the main thread (which does not pump here),
// and sees them as its own requests will leave them.
TEST(HeadlessShell, AWindowQuestionFromAnotherThreadIsAnsweredAtOnceFromTheRegistry) {
  sim::SimClock clock;
  HeadlessShell shell(clock, build_app_context());
  shell.run({});
  std::vector<std::optional<bool>> seen;
  std::optional<Theme> theme;
  std::thread worker([&] {
    // The registry answers as the worker's queued requests will leave things, so after its show it
    // reports true while the window itself stays hidden until the main thread pumps.
    seen.push_back(shell.is_visible("settings"));
    (void)shell.show("settings");
    seen.push_back(shell.is_visible("settings"));
    (void)shell.create_window({.label = "overlay-0", .visible = false});
    seen.push_back(shell.is_visible("overlay-0"));
    seen.push_back(shell.is_visible("overlay-9"));
    theme = shell.theme("overlay-0");
  });
  worker.join();
  EXPECT_EQ(seen, (std::vector<std::optional<bool>>{false, true, false, std::nullopt}));
  EXPECT_EQ(theme, Theme::light);
  EXPECT_FALSE(shell.window("settings")->visible);  // not run yet
  shell.pump();
  EXPECT_TRUE(shell.window("settings")->visible);

  // A posted show that fails puts back what the window really is.
  shell.failures["show overlay-0"] = "The window server said no";
  std::thread([&] { (void)shell.show("overlay-0"); }).join();
  shell.pump();
  // Once the failed show has run, the registry is set back to the window's real state, so the
  // worker now sees false rather than the true its request predicted.
  std::thread([&] { seen = {shell.is_visible("overlay-0")}; }).join();
  EXPECT_EQ(seen, (std::vector<std::optional<bool>>{false}));
}

TEST(HeadlessShell, TellsEachPageOnlyOfItsOwnWindowsFocusAndThemeChanges) {
  sim::SimClock clock;
  HeadlessShell shell(clock, build_app_context());
  shell.run({});
  ASSERT_TRUE(shell.create_window({.label = "overlay-0", .visible = false}));
  ASSERT_TRUE(shell.create_window({.label = "overlay-1", .visible = false}));
  EXPECT_TRUE(shell.window_events.empty());  // hidden windows take no focus

  ASSERT_TRUE(shell.focus("overlay-0"));
  // A second focus of the window that already has focus records nothing; focusing overlay-1 takes
  // focus from overlay-0, and hiding overlay-0 afterwards records nothing because it no longer has
  // focus, which leaves four events.
  ASSERT_TRUE(shell.focus("overlay-0"));
  ASSERT_TRUE(shell.focus("overlay-1"));
  ASSERT_TRUE(shell.hide("overlay-1"));
  ASSERT_TRUE(shell.hide("overlay-0"));
  EXPECT_EQ(shell.window_events, (std::vector<WindowEvent>{{"overlay-0", kFocusChangedEvent, "true"},
                                                           {"overlay-0", kFocusChangedEvent, "false"},
                                                           {"overlay-1", kFocusChangedEvent, "true"},
                                                           {"overlay-1", kFocusChangedEvent, "false"}}));

  shell.window_events.clear();
  EXPECT_EQ(shell.theme("overlay-1"), Theme::light);
  // Setting the theme the shell already has sends nothing; a change is sent to each window
  // separately, with the theme as a json string, and never through events.
  shell.set_theme(Theme::light);
  EXPECT_TRUE(shell.window_events.empty());
  shell.set_theme(Theme::dark);
  EXPECT_EQ(shell.theme("settings"), Theme::dark);
  EXPECT_EQ(shell.theme("overlay-9"), std::nullopt);
  EXPECT_EQ(shell.window_events, (std::vector<WindowEvent>{{"overlay-0", kThemeChangedEvent, "\"dark\""},
                                                           {"overlay-1", kThemeChangedEvent, "\"dark\""},
                                                           {"settings", kThemeChangedEvent, "\"dark\""}}));
  EXPECT_TRUE(shell.events.empty());  // nothing went to every page
}

TEST(HeadlessShell, ExitEndsRunWithTheCode) {
  sim::SimClock clock;
  HeadlessShell shell(clock, build_app_context());
  // exit called inside setup makes run return that code.
  EXPECT_EQ(shell.run([](Shell& s) { s.exit(3); }), 3);
}

}  // namespace
}  // namespace korvanta::shell
