#pragma once
// The whole program inside a test's own process, built as main builds it: a process owner on a
// desktop fixture, the workspace loaded from (or made in) the current HOME, the real window shell
// with the embedded page and the command dispatcher, and the program's set-up step. The caller
// drives it from inside the shell's event loop. Keys go in through the simulated desktop's event
// stream, as the system would post them, so they pass the program's own event tap; every command a
// page calls is noted, with the moment it reached the core, before it runs.
//
// Runs under an X server (the tests' and benches' virtual one); header only, for both.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program/setup.h"
#include "desktop_events/key_routing.h"
#include "platform/os/event_taps.h"
#include "state/prefs.h"
#include "program/process.h"
#include "program/gtk/program_shell.h"
#include "shell/page_assets.h"
#include "state/workspace_file.h"
#include "support/main_loop_wait.h"
#include "support/page_run.h"
#include "support/test_process.h"

namespace korvanta::testing_support {

// macOS virtual key codes of the top-row digits 1 and 2 (the tap's table has the rest).
inline constexpr std::uint16_t kKeyDigit1 = 18;
inline constexpr std::uint16_t kKeyDigit2 = 19;

// Cmd+Tab as a keyboard makes it: Command down, Tab down and up with Command held, Command up.
inline std::vector<os::TapEvent> cmd_tab_press() {
  using os::TapEventType;
  return {{TapEventType::flags_changed, 55, os::kCommandFlag},
          {TapEventType::key_down, 48, os::kCommandFlag},
          {TapEventType::key_up, 48, os::kCommandFlag},
          {TapEventType::flags_changed, 55, 0}};
}

// A key without modifiers, down and up.
inline std::vector<os::TapEvent> key_press(std::uint16_t key_code) {
  return {{os::TapEventType::key_down, key_code, 0}, {os::TapEventType::key_up, key_code, 0}};
}

// Saves the preferences of a user past the first run who has seen every tip and keeps no login
// item, so that set-up arms the tap at once and no tip takes the overlay's keys.
inline Status save_seasoned_prefs() {
  Prefs prefs;
  prefs.onboarding_completed = true;
  prefs.launch_at_login = false;
  prefs.coach_seen = {"edit_sections", "finish_remaining", "edit_split",  "edit_layers",
                      "select_app",    "select_screen",    "select_layer", "assign_front"};
  return save_prefs(prefs);
}

struct CommandCall {
  std::string name;
  nlohmann::json args;
  os::Clock::Instant at;  // when it reached the core, on the process's clock
};

class ProgramInProcess {
 public:
  // Installs `fixture` as the desktop, then loads the workspace as start-up does. `built` holds why
  // the program could not be built.
  explicit ProgramInProcess(const std::string& fixture) {
    built = install_platform(process, fixture);
    if (!built) return;
    keep_process_to_itself(process);
    process.create_state(load_workspace_at_startup(process.spaces));
    built = build_program_shell(process, shell::embedded_page(),
                                [this](const std::string& name, const nlohmann::json& args) {
                                  calls.push_back({name, args, process.clock.now()});
                                });
  }

  shell::GtkShell& shell() { return static_cast<shell::GtkShell&>(*process.shell); }

  // Runs the program's set-up, then `body`, inside the event loop; answers the loop's exit code.
  int run(const std::function<void()>& body) {
    return process.shell->run([&](shell::Shell& s) {
      setup_app(s, process);
      body();
      s.exit(0);
    });
  }

  // Posts the events into the system's event stream, in order.
  void post(const std::vector<os::TapEvent>& events) {
    for (const os::TapEvent& event : events) process.desktop.taps.post_keyboard_event(event);
  }

  // Index of the first call named `name` from `from` on; calls.size() when there is none.
  std::size_t find_call(const std::string& name, std::size_t from = 0) const {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].name == name) return i;
    }
    return calls.size();
  }
  // Turns the event loop until a page calls `name` (from call `from` on); its index, or
  // calls.size() when the guard ran out.
  std::size_t wait_for_call(const std::string& name, std::size_t from = 0) {
    std::size_t found = calls.size();
    spin_until([&] { return (found = find_call(name, from)) < calls.size(); });
    return found;
  }

  // Calls named `name` from call `from` on.
  std::size_t count_calls(const std::string& name, std::size_t from = 0) const {
    std::size_t count = 0;
    for (std::size_t i = from; i < calls.size(); ++i) count += calls[i].name == name;
    return count;
  }
  // Turns the event loop until the page of each window in `labels` has registered every listener
  // of the overlay (its root says so); a trigger sent before then passes it by.
  bool wait_until_listening(const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
      WebKitWebView* view = shell().webview(label);
      if (view == nullptr ||
          !page_until_true(view, "return document.querySelector('[data-page=overlay][data-listening=true]') !== null;")) {
        return false;
      }
    }
    return true;
  }

  // Turns the event loop until each of `pages` overlay pages has finished opening the overlay since
  // call `from`: each reported its first mode, showed the overlay and reported the mode it decided
  // on. A key that reaches a page before then races the page's own opening steps.
  bool wait_until_opened(std::size_t from, std::size_t pages, guint guard_seconds = 60) {
    return spin_until(
        [&] { return count_calls("show_overlay", from) >= pages && count_calls("report_overlay_mode", from) >= 2 * pages; },
        guard_seconds);
  }

  // The names of the calls from `from` on, one a line, for a failure's message.
  std::string call_names(std::size_t from = 0) const {
    std::string names;
    for (std::size_t i = from; i < calls.size(); ++i) names += calls[i].name + " " + calls[i].args.dump() + "\n";
    return names;
  }

  std::string overlay_mode() { return process.state->overlay_mode.get(); }

  Status built;
  Process process;
  // Main thread only: commands run there, and so does the caller's body.
  std::vector<CommandCall> calls;
};

}  // namespace korvanta::testing_support
