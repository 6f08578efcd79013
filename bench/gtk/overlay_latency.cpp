// How fast Cmd+Tab opens the overlay in the real shell: the time from a synthetic Cmd+Tab posted
// into the simulated desktop's event stream to the first overlay page's report_overlay_mode
// reaching the core, over 200 presses. Each press waits for the overlay's mode, then Escape, then
// for the overlay to be idle with the pages told. The whole program runs in this process on the
// demo desktop, with a fresh HOME. Prints the median, the 99th percentile and the worst.
//
// --load N keeps N threads busy beside it for the whole run (a machine shared with other work).
//
//   xvfb-run -a -s "-screen 0 5376x1440x24" scripts/with-compositor build/bench_overlay_latency [--load N]
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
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

constexpr int kPresses = 200;

// Threads that spin until told to stop: load beside the program.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyThreads() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

bool idle(ProgramInProcess& program) {
  const OverlayTriggerState& trigger = program.process.overlay_trigger;
  return program.overlay_mode() == "IDLE" && !trigger.overlay_visible && !trigger.overlay_ui_active;
}

// Each page, told that the overlay was hidden, says that it no longer takes keys.
std::size_t pages_told_of_the_hide(const ProgramInProcess& program, std::size_t from) {
  std::size_t heard = 0;
  for (std::size_t i = from; i < program.calls.size(); ++i) {
    heard += program.calls[i].name == "set_overlay_ui_active" && program.calls[i].args.value("active", true) == false;
  }
  return heard;
}

// Why a press stopped: the overlay's state and the pages' calls since the press.
void report_stop(ProgramInProcess& program, int press, const char* what, std::size_t from, std::size_t escape) {
  const OverlayTriggerState& trigger = program.process.overlay_trigger;
  std::fprintf(stderr, "press %d: %s (mode %s, visible %d, ui active %d, pages told of the hide %zu)\n%s", press, what,
               program.overlay_mode().c_str(), trigger.overlay_visible.load(), trigger.overlay_ui_active.load(),
               pages_told_of_the_hide(program, escape), program.call_names(from).c_str());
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
      report_stop(program, press + 1, "the overlay never opened", from, program.calls.size());
      return 1;
    }
    const std::size_t escape = program.calls.size();
    program.post(key_press(kKeyEscape));
    if (!spin_until([&] { return idle(program) && pages_told_of_the_hide(program, escape) >= 2; })) {
      report_stop(program, press + 1, "the overlay never went idle", from, escape);
      return 1;
    }
  }
  return 0;
}

Millis percentile(const std::vector<Millis>& sorted, double fraction) {
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

int run(int load) {
  BusyThreads busy(load);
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
  std::printf("Cmd+Tab to first report_overlay_mode over %zu presses, %d busy threads: median %.1f ms, p99 %.1f ms, "
              "worst %.1f ms\n",
              n, load, median.count(), percentile(sorted, 0.99).count(), sorted.back().count());
  return 0;
}

}  // namespace
}  // namespace korvanta

int main(int argc, char** argv) {
  int load = 0;
  const std::string_view flag = argc > 1 ? argv[1] : "";
  if (argc > 3 || (argc > 1 && flag != "--load")) {
    std::fprintf(stderr, "usage: bench_overlay_latency [--load N]\n");
    return 2;
  }
  if (argc > 1) {
    const std::string_view value = argc > 2 ? argv[2] : "";
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), load);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || load < 0 || load > 1024) {
      std::fprintf(stderr, "--load takes a number of threads from 0 to 1024\n");
      return 2;
    }
  }
  return korvanta::run(load);
}

