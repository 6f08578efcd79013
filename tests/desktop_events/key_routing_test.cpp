#include "desktop_events/key_routing.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop_events/overlay/overlay_chrome.h"
#include "support/page_commands.h"
#include "support/tap_world.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using os::kCommandFlag;
using os::kShiftFlag;
using os::TapVerdict;
using testing_support::flags_changed;
using testing_support::key_down;
using testing_support::key_up;
using testing_support::TapWorld;

constexpr std::uint16_t kKeyA = 0;

struct Given {
  bool ui_active = false;
  bool visible = false;
  bool swallow_tab = false;
  bool swallow_grave = false;
  bool single_sections = false;  // every screen one layer of one section
  bool stale_trigger = false;    // a trigger from before is pending; the key must drop it at once
};

struct Row {
  const char* name;
  Given given;
  os::TapEvent event;
  TapVerdict verdict;
  std::uint64_t cmd_tab_count = 0;
  std::uint64_t passthrough_count = 0;
  std::vector<std::string> spawned = {};
  // After the spawned work ran: the events sent to the pages (a repeated event listed once) and
  // the overlay requests.
  std::vector<std::string> emitted = {};
  std::vector<std::string> overlay = {};
};

std::vector<std::string> distinct_events(const shell::HeadlessShell& shell) {
  std::vector<std::string> lines;
  for (const auto& [name, payload] : shell.events) {
    std::string line = name + " " + payload;
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  return lines;
}

const char* kFocus = R"(trigger_overlay {"delivery":1,"mode":"focus","reverse":false})";
const char* kAssign =
    R"(trigger_overlay {"app_name":"Editor","bundle_id":"com.example.editor","cg_window_id":42,"delivery":1,"mode":"assign","pid":700})";
const std::vector<std::string> kShownThenTimedOut = {"take_keyboard", "show_overlay_windows click_through", "hide_overlay_windows"};
// No page takes the trigger: after the delivery's time-out the pages are told of the hide.
std::vector<std::string> timed_out(const char* trigger) { return {trigger, "overlay_hide null"}; }

TEST(KeyRouting, DecisionTable) {
  constexpr std::uint64_t cmd = kCommandFlag;
  const Given ui{.ui_active = true, .visible = true};
  const Given visible{.visible = true};
  const Given visible_stale{.visible = true, .stale_trigger = true};
  const std::vector<Row> rows = {
      {"plain key", {}, key_down(kKeyA), TapVerdict::pass},
      {"plain key while the overlay takes keys", ui, key_down(kKeyA), TapVerdict::pass},
      {"Escape, overlay active", ui, key_down(kKeyEscape), TapVerdict::remove, 0, 0, {},
       {"overlay_hide null"}, {"hide_overlay_windows"}},
      {"Escape, overlay only visible", visible, key_down(kKeyEscape), TapVerdict::remove, 0, 0, {},
       {"overlay_hide null"}, {"hide_overlay_windows"}},
      {"Escape, no overlay", {}, key_down(kKeyEscape), TapVerdict::pass},
      {"Escape up, overlay visible", visible, key_up(kKeyEscape), TapVerdict::remove},
      {"Escape up, no overlay", {}, key_up(kKeyEscape), TapVerdict::pass},
      {"digit 5", ui, key_down(23), TapVerdict::remove, 0, 0, {}, {R"(korvanta_overlay_digit {"digit":5,"press":1})"}},
      {"digit 1 up", ui, key_up(18), TapVerdict::remove, 0, 0, {},
       {R"(korvanta_overlay_digit_up {"digit":1})"}},
      {"digit 9 up with Cmd", ui, key_up(25, cmd), TapVerdict::pass},
      {"digit while only visible", visible, key_down(23), TapVerdict::pass},
      {"digit with Cmd", ui, key_down(23, cmd), TapVerdict::pass},
      {"key 0", ui, key_down(29), TapVerdict::pass},
      {"keypad 1", ui, key_down(83), TapVerdict::pass},
      {"arrow down", ui, key_down(125), TapVerdict::remove, 0, 0, {},
       {R"(korvanta_app_list_nav {"key":"ArrowDown"})"}},
      {"keypad Enter", ui, key_down(76), TapVerdict::remove, 0, 0, {},
       {R"(korvanta_app_list_nav {"key":"Enter"})"}},
      {"End", ui, key_down(119), TapVerdict::remove, 0, 0, {}, {R"(korvanta_app_list_nav {"key":"End"})"}},
      {"Page Down", ui, key_down(121), TapVerdict::pass},
      {"arrow without the overlay", {}, key_down(125), TapVerdict::pass},
      {"arrow up is not routed", ui, key_up(125), TapVerdict::pass},
      {"Cmd+grave again", {.swallow_grave = true}, key_down(kKeyGrave, cmd), TapVerdict::remove},
      {"Cmd+grave, overlay active", ui, key_down(kKeyGrave, cmd), TapVerdict::remove, 0, 0, {},
       {"overlay_hide null"}, {"hide_overlay_windows"}},
      {"Cmd+grave, overlay visible", visible_stale, key_down(kKeyGrave, cmd), TapVerdict::remove, 0, 0, {"overlay-assign"},
       timed_out(kAssign), kShownThenTimedOut},
      {"Cmd+grave", {}, key_down(kKeyGrave, cmd), TapVerdict::remove, 0, 0, {"overlay-assign"}, timed_out(kAssign),
       kShownThenTimedOut},
      {"grave without Cmd", {}, key_down(kKeyGrave), TapVerdict::pass},
      {"Cmd+Tab again", {.swallow_tab = true}, key_down(kKeyTab, cmd), TapVerdict::remove},
      {"Cmd+Tab, overlay active", ui, key_down(kKeyTab, cmd), TapVerdict::remove, 1, 0, {},
       {"overlay_hide null"}, {"hide_overlay_windows"}},
      {"Cmd+Tab, single sections", {.single_sections = true}, key_down(kKeyTab, cmd), TapVerdict::pass, 0, 1},
      {"Cmd+Tab", {}, key_down(kKeyTab, cmd), TapVerdict::remove, 1, 0, {"overlay-trigger"}, timed_out(kFocus),
       kShownThenTimedOut},
      {"Cmd+Tab, overlay visible", visible_stale, key_down(kKeyTab, cmd), TapVerdict::remove, 1, 0, {"overlay-trigger"},
       timed_out(kFocus), kShownThenTimedOut},
      {"Cmd+Shift+Tab", {}, key_down(kKeyTab, cmd | kShiftFlag), TapVerdict::remove, 1, 0, {"overlay-trigger"},
       timed_out(R"(trigger_overlay {"delivery":1,"mode":"focus","reverse":true})"), kShownThenTimedOut},
      {"Tab without Cmd", {}, key_down(kKeyTab), TapVerdict::pass},
      {"Tab up, swallowed", {.swallow_tab = true}, key_up(kKeyTab, cmd), TapVerdict::remove},
      {"Tab up", {}, key_up(kKeyTab, cmd), TapVerdict::pass},
      {"grave up, swallowed", {.swallow_grave = true}, key_up(kKeyGrave), TapVerdict::remove},
      {"modifier change", ui, flags_changed(cmd), TapVerdict::pass},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TapWorld world;
    world.register_app();
    world.with_registration([&](TapRegistration& r) {
      r.swallow_tab = row.given.swallow_tab;
      r.swallow_grave = row.given.swallow_grave;
    });
    world.trigger.overlay_ui_active = row.given.ui_active;
    world.trigger.overlay_visible = row.given.visible;
    if (row.given.single_sections) {
      auto workspace = world.state->workspace->write();
      workspace->screens.front().layers.front().sections.pop_back();
      workspace->screens.push_back(workspace->screens.front());
    }

    if (row.given.stale_trigger) world.trigger.pending.lock()->pending = OverlayTriggerState::Pending{0, {{"mode", "stale"}}};

    EXPECT_EQ(world.press(row.event), row.verdict);
    if (row.given.stale_trigger) {
      EXPECT_FALSE(world.trigger.pending.lock()->pending.has_value()) << "dropped before the worker runs";
    }
    EXPECT_EQ(world.tap.state.tap_callback_count, 1u);
    EXPECT_EQ(world.tap.state.tap_cmd_tab_count, row.cmd_tab_count);
    EXPECT_EQ(world.tap.state.tap_cmd_tab_passthrough_count, row.passthrough_count);
    EXPECT_EQ(world.threads.names(), row.spawned);
    world.threads.run_all();
    EXPECT_EQ(distinct_events(world.shell), row.emitted);
    EXPECT_EQ(world.shell.requests, row.overlay);
  }
}

// Typed fast on a busy machine: the tap is not the main thread, and work the keys started may run
// in any order, here the newest first. The pages still hear the keys in the order they were typed.
TEST(KeyRouting, KeysReachThePagesInTheOrderTheTapTookThem) {
  TapWorld world;
  world.register_app();
  world.trigger.overlay_ui_active = true;
  world.trigger.overlay_visible = true;
  world.shell.main_queue().set_main_thread(std::thread::id{});  // what is posted waits for pump()
  for (const os::TapEvent& event : {key_down(18), key_up(18), key_down(125), key_down(19), key_up(19)}) {
    EXPECT_EQ(world.press(event), TapVerdict::remove);
  }
  world.threads.run_newest_first();
  world.shell.pump();
  EXPECT_EQ(distinct_events(world.shell), (std::vector<std::string>{
                                              R"(korvanta_overlay_digit {"digit":1,"press":1})",
                                              R"(korvanta_overlay_digit_up {"digit":1})",
                                              R"(korvanta_app_list_nav {"key":"ArrowDown"})",
                                              R"(korvanta_overlay_digit {"digit":2,"press":2})",
                                              R"(korvanta_overlay_digit_up {"digit":2})",
                                          }));
}

// Escape closes the open overlay and Cmd+Tab opens it again before the main thread has put the
// windows away. With the real overlay windows, and whether the main thread gets to the hide before
// or after the delivery's worker ran, the Cmd+Tab opens: the windows stay up, the Dock hidden, the
// flags set, and the pages hear the hide before the new trigger. The main thread is held until the
// test pumps it.
TEST(KeyRouting, CmdTabRightAfterEscapeOpensTheOverlay) {
  for (const bool hide_first : {true, false}) {
    SCOPED_TRACE(hide_first ? "the main thread first" : "the delivery first");
    TapWorld world;
    world.desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, "Main"}});
    auto& apps = world.desktop.apps;
    apps.set_focused_element(apps.add_element(apps.window_node(700, 42), "AXTextField", {{"AXTitle", std::string("To")}}));
    DockState dock;
    OverlayChrome chrome{world.shell, *world.state, dock, world.trigger};
    world.app.overlay = &chrome;
    world.register_app();
    ASSERT_TRUE(chrome.show_overlay_windows(true));
    world.shell.main_queue().set_main_thread(std::thread::id{});

    EXPECT_EQ(world.press(key_down(kKeyEscape)), TapVerdict::remove);
    EXPECT_EQ(world.press(key_down(kKeyTab, kCommandFlag)), TapVerdict::remove);
    // A page takes the trigger once the main thread has handed it a copy.
    world.desktop.clock.at(100ms, [&] {
      world.shell.pump();
      EXPECT_TRUE(take_pending_overlay_trigger(world.trigger, "overlay-0"));
    });
    if (hide_first) world.shell.pump();
    EXPECT_TRUE(world.threads.run("overlay-trigger"));
    world.threads.run_all();
    world.shell.pump();
    world.desktop.clock.advance(6s);  // past any delivery's budget
    world.shell.pump();

    std::vector<std::string> told;
    for (const auto& [name, _] : world.shell.events) told.push_back(name);
    EXPECT_EQ(told, (std::vector<std::string>{"overlay_hide", "trigger_overlay"}));
    EXPECT_TRUE(world.trigger.overlay_visible);
    EXPECT_TRUE(world.trigger.overlay_ui_active);
    EXPECT_TRUE(world.shell.window("overlay-0")->visible);
    EXPECT_TRUE(dock.dock_hidden);
    EXPECT_TRUE(world.state->focus_snapshot.get()) << "the Cmd+Tab's focus is kept for its return";
  }
}

// Overlay pages calling the core's commands as they do in the program, beside a tap.
struct PagesAtTheTap {
  PagesAtTheTap() { world.register_app(); }

  Result<std::string> page(const std::string& label, std::string_view name, const nlohmann::json& args) {
    return testing_support::call_command(
        name, args, {*world.state, operations, seams, spaces, &world.shell, &world.trigger, nullptr, &chrome, label});
  }
  void ui_active(const std::string& label, bool active, std::uint64_t heard) {
    EXPECT_EQ(page(label, "set_overlay_ui_active", {{"active", active}, {"heard", heard}}), "null");
  }
  // Cmd+Tab; overlay-0 takes the trigger and both pages open with it.
  void cmd_tab_opens(std::uint64_t delivery) {
    cmd_tab_pressed();
    delivered(delivery);
  }
  void cmd_tab_pressed() {
    world.press(flags_changed(kCommandFlag));
    EXPECT_EQ(world.press(key_down(kKeyTab, kCommandFlag)), TapVerdict::remove);
  }
  // The Cmd+Tab's delivery runs: overlay-0 takes the trigger, numbered `delivery`, and takes keys.
  void delivered(std::uint64_t delivery) {
    world.desktop.clock.at(world.desktop.clock.elapsed() + 10ms, [this, delivery] {
      const auto taken = page("overlay-0", "take_pending_overlay_trigger", nlohmann::json::object());
      ASSERT_TRUE(taken);
      EXPECT_EQ(nlohmann::json::parse(*taken).at("delivery"), delivery);
      ui_active("overlay-0", true, delivery);
    });
    EXPECT_TRUE(world.threads.run("overlay-trigger"));
    world.press(flags_changed(0));
  }
  // Digits 1 and 2 are key codes 18 and 19.
  void digit_routed(int digit, std::uint64_t press) {
    world.shell.events.clear();
    EXPECT_EQ(world.press(key_down(static_cast<std::uint16_t>(17 + digit))), TapVerdict::remove);
    world.threads.run_all();
    EXPECT_EQ(distinct_events(world.shell), std::vector<std::string>{"korvanta_overlay_digit {\"digit\":" +
                                                                     std::to_string(digit) + ",\"press\":" +
                                                                     std::to_string(press) + "}"});
  }

  TapWorld world;
  DockState dock;
  OverlayChrome chrome{world.shell, *world.state, dock, world.trigger};
  CommandSeams seams;
  SpaceState spaces;
  const OperationTable operations = workspace_operations(*world.state->intercept_cmd_tab);
};

// Escape closes the overlay and Cmd+Tab opens it again at once. On the hide every page tells the
// core it no longer takes keys; overlay-1's word comes late, after overlay-0 has opened with the new
// trigger. That word is about the opening before: the overlay still takes keys, now and once all
// has settled. A page's word about the opening it has heard still ends the keys.
TEST(KeyRouting, APagesLateWordOnTheHideBeforeLeavesTheNextOpeningTakingKeys) {
  PagesAtTheTap pages;
  TapWorld& world = pages.world;
  pages.cmd_tab_opens(1);
  pages.ui_active("overlay-1", true, 1);
  EXPECT_EQ(world.press(key_down(kKeyEscape)), TapVerdict::remove);
  pages.ui_active("overlay-0", false, 1);
  pages.cmd_tab_opens(2);
  pages.ui_active("overlay-1", false, 1);  // late: it was sent on the hide

  EXPECT_TRUE(world.trigger.overlay_ui_active);
  pages.digit_routed(1, 3);
  world.threads.run_all();
  world.desktop.clock.advance(6s);  // past any delivery's budget
  EXPECT_TRUE(world.trigger.overlay_visible);
  EXPECT_TRUE(world.trigger.overlay_ui_active);
  pages.digit_routed(2, 4);

  // overlay-1 restores a layer after the digit it heard: the overlay gives the keys back.
  pages.ui_active("overlay-1", false, 4);
  EXPECT_FALSE(world.trigger.overlay_ui_active);
  EXPECT_EQ(world.press(key_down(19)), TapVerdict::pass);
}

// A layer's restore gives the keys back after its pause, then hides the overlay. A Cmd+Tab in
// between opens the overlay anew without telling the pages of a hide (the overlay was visible and
// took no keys), so the restoring page's hide of the opening before comes late: the new opening
// stays open and takes keys, whether the hide comes before that Cmd+Tab's delivery ran or after a
// page opened with it.
TEST(KeyRouting, ARestoresLateHideLeavesTheCmdTabThatCameMeanwhileOpen) {
  for (const bool delivered_first : {true, false}) {
    SCOPED_TRACE(delivered_first ? "the hide after the new trigger" : "the hide before the new trigger");
    PagesAtTheTap pages;
    TapWorld& world = pages.world;
    pages.cmd_tab_opens(1);
    pages.ui_active("overlay-0", false, 1);
    pages.cmd_tab_pressed();
    if (delivered_first) pages.delivered(2);
    EXPECT_EQ(pages.page("overlay-0", "hide_overlay", {{"opening", 1}}), "null");
    if (!delivered_first) pages.delivered(2);

    EXPECT_TRUE(world.trigger.overlay_visible);
    EXPECT_TRUE(world.trigger.overlay_ui_active);
    pages.digit_routed(1, 3);
    EXPECT_EQ(pages.page("overlay-0", "hide_overlay", {{"opening", 2}}), "null");
    EXPECT_FALSE(world.trigger.overlay_visible);
  }
}

// Every opening has a number, the ones whose trigger is sent once too (the tray's Show here), and a
// page's word that says nothing of what it heard counts as having heard nothing: a late word about
// an older opening leaves the one that stands taking keys.
TEST(KeyRouting, ALateWordAboutAnOlderOpeningLeavesEveryOpeningTakingKeys) {
  struct Case {
    const char* name;
    bool tray_opens;  // after Escape, the tray's Show opens the overlay again
    nlohmann::json late;
    std::uint64_t press;
  };
  const Case cases[] = {
      {"Cmd+Tab, a word without heard", false, {{"active", false}}, 2},
      {"the tray's Show, a word that heard the Cmd+Tab before", true, {{"active", false}, {"heard", 1}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagesAtTheTap pages;
    TapWorld& world = pages.world;
    pages.cmd_tab_opens(1);
    if (c.tray_opens) {
      EXPECT_EQ(world.press(key_down(kKeyEscape)), TapVerdict::remove);
      world.threads.run_all();
      world.shell.events.clear();
      // The show sets the flags as the overlay windows' show does.
      ASSERT_TRUE(open_overlay_once(world.trigger, world.shell, {}, focus_trigger(false), [&](std::uint64_t begun) {
        EXPECT_TRUE(finish_show(world.trigger, begun, true));
        return Status{};
      }));
      EXPECT_EQ(distinct_events(world.shell),
                std::vector<std::string>{R"(trigger_overlay {"delivery":2,"mode":"focus","reverse":false})"});
      pages.ui_active("overlay-0", true, 2);
    }
    EXPECT_EQ(pages.page("overlay-1", "set_overlay_ui_active", c.late), "null");
    EXPECT_TRUE(world.trigger.overlay_ui_active);
    pages.digit_routed(1, c.press);
  }
}

TEST(KeyRouting, EverythingPassesUntouchedWhileTheGateIsClosed) {
  const std::vector<std::pair<const char*, std::function<void(TapWorld&)>>> gates = {
      {"not armed", [](TapWorld& w) { w.tap.state.cmd_tab_armed = false; }},
      {"interception off", [](TapWorld& w) { *w.state->intercept_cmd_tab = false; }},
      {"no registration", [](TapWorld& w) { w.tap.registration.set(std::nullopt); }},
  };
  for (const auto& [name, close_gate] : gates) {
    SCOPED_TRACE(name);
    TapWorld world;
    world.register_app();
    world.trigger.overlay_ui_active = true;
    close_gate(world);
    for (const os::TapEvent& event : {key_down(kKeyTab, kCommandFlag), key_down(kKeyEscape), key_down(23)}) {
      EXPECT_EQ(world.press(event), TapVerdict::pass);
    }
    EXPECT_EQ(world.tap.state.tap_callback_count, 3u);
    EXPECT_EQ(world.tap.state.tap_cmd_tab_count, 0u);
    EXPECT_EQ(world.tap.state.tap_cmd_tab_passthrough_count, 0u);
    EXPECT_TRUE(world.threads.names().empty());
  }
}

TEST(KeyRouting, CmdHeldWithTabThreeTimesOpensOnceUntilCmdIsReleased) {
  TapWorld world;
  world.register_app();
  const auto cmd = kCommandFlag;
  EXPECT_EQ(world.press(flags_changed(cmd)), TapVerdict::pass);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(world.press(key_down(kKeyTab, cmd)), TapVerdict::remove);
    EXPECT_EQ(world.press(key_up(kKeyTab, cmd)), TapVerdict::remove);
  }
  EXPECT_EQ(world.tap.state.tap_cmd_tab_count, 1u);
  EXPECT_EQ(world.threads.names(), std::vector<std::string>{"overlay-trigger"});

  // Releasing Cmd ends the swallowing: the next Cmd+Tab acts again (the overlay is still on its
  // way, so it is reset and opened anew).
  world.press(flags_changed(0));
  EXPECT_EQ(world.press(key_up(kKeyTab)), TapVerdict::pass);
  world.press(flags_changed(cmd));
  EXPECT_EQ(world.press(key_down(kKeyTab, cmd)), TapVerdict::remove);
  EXPECT_EQ(world.tap.state.tap_cmd_tab_count, 2u);
}

TEST(KeyRouting, TakingTheOtherCombinationMovesTheSwallowOver) {
  TapWorld world;
  world.register_app();
  const auto cmd = kCommandFlag;
  world.press(key_down(kKeyTab, cmd));
  world.press(key_down(kKeyGrave, cmd));
  world.with_registration([](TapRegistration& r) {
    EXPECT_FALSE(r.swallow_tab);
    EXPECT_TRUE(r.swallow_grave);
  });
  EXPECT_EQ(world.press(key_up(kKeyTab, cmd)), TapVerdict::pass);
  EXPECT_EQ(world.threads.names(), (std::vector<std::string>{"overlay-trigger", "overlay-assign"}));
}

TEST(KeyRouting, ShiftHeldBeforeCmdGivesReverse) {
  TapWorld world;
  world.register_app();
  world.press(flags_changed(kShiftFlag));
  world.press(flags_changed(kShiftFlag | kCommandFlag));
  // The key-down itself lacks the Shift flag.
  EXPECT_EQ(world.press(key_down(kKeyTab, kCommandFlag)), TapVerdict::remove);
  world.threads.run_all();
  ASSERT_FALSE(world.shell.events.empty());
  EXPECT_EQ(world.shell.events.front().second, R"({"delivery":1,"mode":"focus","reverse":true})");
}

TEST(KeyRouting, CmdTabCapturesTheFocusAndCmdGraveClearsIt) {
  TapWorld world;
  world.register_app();
  auto& apps = world.desktop.apps;
  const sim::NodeId field = apps.add_element(apps.window_node(700, 42), "AXTextField", {{"AXTitle", std::string("To")}});
  apps.set_focused_element(field);

  world.press(key_down(kKeyTab, kCommandFlag));
  const auto snapshot = world.state->focus_snapshot.get();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->path, (std::vector<FocusNode>{{"AXTextField", "To", "", 0}}));

  world.press(flags_changed(0));
  world.press(key_down(kKeyGrave, kCommandFlag));
  EXPECT_FALSE(world.state->focus_snapshot.get().has_value());
}

TEST(KeyRouting, WithoutApplicationStateCmdTabIsInterceptedWithoutFocusCapture) {
  TapWorld world;
  world.app.state = nullptr;
  world.register_app();
  world.with_registration([&](TapRegistration& r) { r.intercept_enabled = world.state->intercept_cmd_tab; });
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::intercept);
  EXPECT_EQ(world.press(key_down(kKeyTab, kCommandFlag)), TapVerdict::remove);
  EXPECT_EQ(world.tap.state.tap_cmd_tab_count, 1u);
}

TEST(KeyRouting, PassThroughTest) {
  TapWorld world;
  auto set_screens = [&](std::vector<std::size_t> sections_per_screen) {
    auto workspace = world.state->workspace->write();
    workspace->screens.clear();
    for (std::size_t count : sections_per_screen) {
      std::vector<Section> sections;
      for (std::size_t i = 0; i < count; ++i) sections.push_back(testing_support::section_at(std::string("s").append(std::to_string(i)), 0, 0, 10, 10));
      workspace->screens.push_back(testing_support::screen_of("screen", {testing_support::layer_of("l", sections)}));
    }
  };
  set_screens({2});
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::intercept);
  set_screens({1, 1});
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::pass);
  set_screens({});
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::pass);
  set_screens({1});
  {
    auto workspace = world.state->workspace->write();
    workspace->screens.front().layers.push_back(workspace->screens.front().layers.front());
  }
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::intercept);

  // A held write lock means intercept, at once.
  set_screens({1});
  {
    auto held = world.state->workspace->write();
    EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::intercept);
  }
  // So does a writer waiting behind a reader.
  auto reader = world.state->workspace->read();
  std::atomic<bool> writer_done = false;
  std::thread writer([&] {
    auto write = world.state->workspace->write();
    writer_done = true;
  });
  while (world.state->workspace->try_read().owns_lock()) std::this_thread::yield();
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::intercept);
  EXPECT_FALSE(writer_done);
  { auto release = std::move(reader); }
  writer.join();
  EXPECT_EQ(cmd_tab_passes_through(world.app), CmdTabRoute::pass);
}

TEST(KeyRouting, ADisabledTapIsReenabledInsideTheCallbackWhateverTheArming) {
  TapWorld world;
  world.register_app();
  world.tap.state.cmd_tab_armed = false;
  log::ScopedCapture capture;

  // No tap registered: only the flag is cleared.
  world.tap.state.tap_enabled = true;
  EXPECT_EQ(world.press({os::TapEventType::disabled_by_timeout, 0, 0}), TapVerdict::pass);
  EXPECT_FALSE(world.tap.state.tap_enabled);

  os::Tap created = world.desktop.taps.create_keyboard_tap(os::TapLocation::session, {});
  world.with_registration([&](TapRegistration& r) { r.tap = created; });
  EXPECT_EQ(world.press({os::TapEventType::disabled_by_user_input, 0, 0}), TapVerdict::pass);
  EXPECT_TRUE(world.tap.state.tap_enabled);
  EXPECT_EQ(world.desktop.taps.journal().back(), "enable 1 true");
  EXPECT_EQ(capture.texts("korvanta_lib::platform::macos::event_tap"),
            std::vector<std::string>{"korvanta_lib::platform::macos::event_tap: CGEventTap was disabled by macOS — "
                                     "re-enabled reason=user_input"});
}

// A worker the tap cannot start ends the program; once the program is stopping, the key's work is
// dropped quietly and the overlay stays closed.
TEST(KeyRouting, AWorkerThatCannotStartEndsTheProgramUnlessItIsStopping) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TapWorld world;
  world.threads.refuse = true;
  EXPECT_EXIT(show_overlay_for_cmd_tab(world.trigger, world.app, false), testing::ExitedWithCode(1),
              "failed to spawn thread");
  EXPECT_EXIT(trigger_assign_overlay(world.trigger, world.app), testing::ExitedWithCode(1), "failed to spawn thread");

  log::ScopedCapture capture;
  world.workers.request_stop();
  show_overlay_for_cmd_tab(world.trigger, world.app, false);
  EXPECT_FALSE(world.trigger.overlay_visible);
  trigger_assign_overlay(world.trigger, world.app);
  EXPECT_FALSE(world.trigger.overlay_visible);
  EXPECT_TRUE(capture.texts("korvanta_lib::platform::macos::event_tap").empty());
}

}  // namespace
}  // namespace korvanta
