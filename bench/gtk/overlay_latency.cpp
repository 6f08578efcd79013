// How fast Cmd+Tab opens the overlay in the real shell: the time from a synthetic Cmd+Tab posted
// into the simulated desktop's event stream to the first overlay page's report_overlay_mode
// reaching the core, over 20 presses, each dismissed with Escape (and the pages idle again) before
// the next. The whole program runs in this process on the demo desktop, with a fresh HOME.
// Prints the median and the worst.
//
//   xvfb-run -a -s "-screen 0 5376x1440x24" scripts/with-compositor build/bench_overlay_latency
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/program_in_process.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::cmd_tab_press;
using testing_support::key_press;
using testing_support::ProgramInProcess;
using testing_support::spin_until;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kPresses = 20;
// How long the program is left to finish the late work of one step (copies of a trigger still on
// their way, commands in flight) before the next.
constexpr std::chrono::milliseconds kSettle{300};

void settle(std::chrono::milliseconds duration) {
  bool over = false;
  g_timeout_add(
      static_cast<guint>(duration.count()),
      [](gpointer done) -> gboolean {
        *static_cast<bool*>(done) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  spin_until([&] { return over; });
}

bool idle(ProgramInProcess& program) {
  const OverlayTriggerState& trigger = program.process.overlay_trigger;
  return program.overlay_mode() == "IDLE" && !trigger.overlay_visible && !trigger.overlay_ui_active;
}

// Each page, told that the overlay was hidden, says that it no longer takes keys.
bool pages_heard_the_hide(const ProgramInProcess& program, std::size_t from) {
  std::size_t heard = 0;
  for (std::size_t i = from; i < program.calls.size(); ++i) {
    heard += program.calls[i].name == "set_overlay_ui_active" && program.calls[i].args.value("active", true) == false;
  }
  return heard >= 2;
}

int measure(ProgramInProcess& program, std::vector<Millis>& times) {
  EventTapState& tap = program.process.event_tap.state;
  if (!spin_until([&] { return tap.tap_running && tap.tap_enabled && tap.cmd_tab_armed; })) {
    std::fprintf(stderr, "the event tap never ran armed\n");
    return 1;
  }
  if (!program.wait_until_listening({"overlay-0", "overlay-1"})) {
    std::fprintf(stderr, "the overlay pages never listened\n");
    return 1;
  }
  for (int press = 0; press < kPresses; ++press) {
    const std::size_t from = program.calls.size();
    const os::Clock::Instant posted = program.process.clock.now();
    program.post(cmd_tab_press());
    const std::size_t report = program.wait_for_call("report_overlay_mode", from);
    if (report == program.calls.size()) {
      std::fprintf(stderr, "press %d: no report_overlay_mode\n", press + 1);
      return 1;
    }
    times.push_back(program.calls[report].at - posted);
    if (!spin_until([&] { return program.count_calls("show_overlay", from) > 0 && program.overlay_mode() == "SELECT_SCREEN"; })) {
      std::fprintf(stderr, "press %d: the overlay never opened\n", press + 1);
      return 1;
    }
    settle(kSettle);
    const std::size_t escape = program.calls.size();
    program.post(key_press(kKeyEscape));
    if (!spin_until([&] { return idle(program) && pages_heard_the_hide(program, escape); })) {
      std::fprintf(stderr, "press %d: the overlay never went idle\n", press + 1);
      return 1;
    }
    settle(kSettle);
  }
  return 0;
}

int run() {
  testing_support::TempHome home;
  if (!testing_support::save_seasoned_prefs()) return 1;
  ProgramInProcess program(KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json");
  if (!program.built) {
    std::fprintf(stderr, "cannot build the program: %s\n", program.built.error().c_str());
    return 1;
  }
  std::vector<Millis> times;
  int failed = 0;
  program.run([&] { failed = measure(program, times); });
  if (failed || times.empty()) return 1;
  std::vector<Millis> sorted = times;
  std::ranges::sort(sorted);
  const std::size_t n = sorted.size();
  const Millis median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("Cmd+Tab to first report_overlay_mode over %zu presses: median %.1f ms, worst %.1f ms\n", n,
              median.count(), sorted.back().count());
  for (std::size_t i = 0; i < times.size(); ++i) std::printf("  press %2zu: %.1f ms\n", i + 1, times[i].count());
  return 0;
}

}  // namespace
}  // namespace korvanta

int main() { return korvanta::run(); }

