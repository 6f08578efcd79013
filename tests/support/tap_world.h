#pragma once
// Everything the event tap works with, on a simulated desktop and a virtual clock: a headless shell
// (the test thread is its main thread), the overlay stand-in, an application state whose workspace
// has one screen of one layer with two sections, the trigger state and the tap state. The
// application "Editor" (pid 700) is frontmost with window 42 "notes".
#include <memory>

#include "core/app_state.h"
#include "desktop_events/event_tap.h"
#include "desktop_events/key_routing.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless_shell.h"
#include "support/threads.h"
#include "support/workspace_builder.h"
#include "util/log.h"

namespace korvanta::testing_support {

inline Workspace two_section_workspace() {
  Workspace workspace;
  workspace.screens = {screen_of("main", {layer_of("two", {section_at("left", 0, 0, 960, 1080, 1),
                                                           section_at("right", 960, 0, 960, 1080, 2)})})};
  workspace.intercept_cmd_tab = true;
  return workspace;
}

template <class Spawner>
struct TapWorldOf {
  TapWorldOf() {
    desktop.apps.add_app({700, "com.example.editor", "Editor"});
    desktop.apps.add_window(700, {42, "notes", "AXWindow", {0, 0, 800, 600}});
    desktop.apps.set_frontmost(700);
  }

  // A tap thread still running (on real threads) ends before the state it uses goes away.
  ~TapWorldOf() {
    stop_event_tap_thread(tap);
    if constexpr (requires { threads.join_all(); }) threads.join_all();
  }

  // Registers the application without a thread and arms the interceptor.
  void register_app() {
    tap.registration.set(TapRegistration{app, state->intercept_cmd_tab, nullptr, false, false, false});
    tap.state.cmd_tab_armed = true;
  }

  os::TapVerdict press(const os::TapEvent& event) { return event_tap_callback(tap, event); }

  // The registered key bytes (or any other field), read or written under the tap mutex.
  template <class Change>
  auto with_registration(Change change) {
    auto registration = tap.registration.lock();
    return change(**registration);
  }

  sim::SimDesktop desktop;
  Spawner threads;
  os::ScopedPlatform use{desktop.platform(desktop.clock, threads)};
  shell::HeadlessShell shell{desktop.clock};
  shell::HeadlessOverlay overlay{shell};
  std::shared_ptr<AppState> state = std::make_shared<AppState>(two_section_workspace());
  OverlayTriggerState trigger;
  Workers workers;
  EventTap tap{trigger, workers};
  TapApp app{&shell, &overlay, state, &workers};
};

using TapWorld = TapWorldOf<RecordingThreads>;

inline os::TapEvent key_down(std::uint16_t code, std::uint64_t flags = 0) {
  return {os::TapEventType::key_down, code, flags};
}
inline os::TapEvent key_up(std::uint16_t code, std::uint64_t flags = 0) {
  return {os::TapEventType::key_up, code, flags};
}
inline os::TapEvent flags_changed(std::uint64_t flags) { return {os::TapEventType::flags_changed, 0, flags}; }

}  // namespace korvanta::testing_support
