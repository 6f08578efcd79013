// How fast Cmd+Tab opens the overlay in the real shell, over 200 presses, three ways: from a
// synthetic Cmd+Tab posted into the simulated desktop's event stream to the first overlay page's
// report_overlay_mode reaching the core; to a frame of the overlay painted on every display (what
// a user sees); and from Escape to every overlay window gone from the screen again. Each press
// waits for the overlay's mode, then Escape, then for the overlay to be idle with the pages told.
// The screen is read from the X server (a strip across each display, against the bare desktop),
// so a frame counts once the compositor has put it there. The whole program runs in this process
// on the demo desktop, with a fresh HOME. Prints the median, the 99th percentile and the worst of
// each, and a progress line every 50 presses.
//
// --load N keeps N threads busy beside it for the whole run (a machine shared with other work).
//
//   xvfb-run -a -s "-screen 0 5376x1440x24" scripts/with-compositor build/bench_overlay_latency [--load N]
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gdk/gdk.h>

#include "macos/displays.h"
#include "support/program_in_process.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::cmd_tab_press;
using testing_support::CommandCall;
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

// Why a press stopped: the overlay's state and the pages' calls since the press, each with the
// time it reached the core.
void report_stop(ProgramInProcess& program, int press, const char* what, std::size_t from, std::size_t escape,
                 os::Clock::Instant posted) {
  const OverlayTriggerState& trigger = program.process.overlay_trigger;
  std::fprintf(stderr, "press %d: %s (mode %s, visible %d, ui active %d, pages told of the hide %zu)\n", press, what,
               program.overlay_mode().c_str(), trigger.overlay_visible.load(), trigger.overlay_ui_active.load(),
               pages_told_of_the_hide(program, escape));
  for (std::size_t i = from; i < program.calls.size(); ++i) {
    const CommandCall& call = program.calls[i];
    std::fprintf(stderr, "%9.1f ms %s %s\n", Millis(call.at - posted).count(), call.name.c_str(), call.args.dump().c_str());
  }
}

// What the X server shows across each display: two strips of pixels, a quarter and half way down.
class ScreenStrips {
 public:
  explicit ScreenStrips(std::vector<DisplayInfo> displays) : displays_(std::move(displays)) { bare_ = strips(); }

  // A frame of the overlay is on every display: each display's strips differ from the bare desktop.
  bool overlay_everywhere() const { return compare(false); }
  // No overlay frame is left on any display.
  bool bare_everywhere() const { return compare(true); }

 private:
  using Strip = std::vector<guchar>;

  static Strip strip(int x, int y, int width) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, 1);
    if (shot == nullptr) return {};
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    Strip row(pixels, pixels + static_cast<std::size_t>(width) * gdk_pixbuf_get_n_channels(shot));
    g_object_unref(shot);
    return row;
  }

  std::vector<Strip> strips() const {
    std::vector<Strip> rows;
    for (const DisplayInfo& display : displays_) {
      for (const double down : {0.25, 0.5}) {
        rows.push_back(strip(static_cast<int>(display.x), static_cast<int>(display.y + display.height * down),
                             static_cast<int>(display.width)));
      }
    }
    return rows;
  }

  // Every display bare (`bare`), or every display with at least one strip that is not.
  bool compare(bool bare) const {
    const std::vector<Strip> now = strips();
    for (std::size_t display = 0; display < displays_.size(); ++display) {
      const bool unchanged = now[2 * display] == bare_[2 * display] && now[2 * display + 1] == bare_[2 * display + 1];
      if (unchanged != bare) return false;
    }
    return true;
  }

  std::vector<DisplayInfo> displays_;
  std::vector<Strip> bare_;
};

// Turns the loop until `done` (a look at the screen) holds, looking at most once a millisecond and
// at least whenever the loop has nothing else to do (the screen changes without an event of this
// process); false when the guard ran out. The tick has the lowest priority: the program's own
// sources (the pages' messages, its queue, redraws) are never held back by the watching.
template <class Pred>
bool watch_until(Pred done) {
  const guint tick =
      g_timeout_add_full(G_PRIORITY_LOW, 1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  std::chrono::steady_clock::time_point last{};
  const bool held = spin_until([&] {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(1)) return false;
    last = now;
    return done();
  });
  g_source_remove(tick);
  return held;
}

struct Times {
  std::vector<Millis> report;  // Cmd+Tab to the first report_overlay_mode
  std::vector<Millis> paint;   // Cmd+Tab to an overlay frame on every display
  std::vector<Millis> hide;    // Escape to every display bare again
};

Millis percentile(const std::vector<Millis>& sorted, double fraction) {
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

struct Summary {
  Millis median, p99, worst;
};

Summary summary(std::vector<Millis> times) {
  std::ranges::sort(times);
  const std::size_t n = times.size();
  const Millis median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  return {median, percentile(times, 0.99), times.back()};
}

std::string line(const char* what, const std::vector<Millis>& times) {
  const Summary s = summary(times);
  char text[160];
  std::snprintf(text, sizeof text, "%s median %.1f ms, p99 %.1f ms, worst %.1f ms", what, s.median.count(),
                s.p99.count(), s.worst.count());
  return text;
}

int measure(ProgramInProcess& program, Times& times) {
  EventTapState& tap = program.process.event_tap.state;
  if (!spin_until([&] { return tap.tap_running && tap.tap_enabled && tap.cmd_tab_armed; })) {
    std::fprintf(stderr, "the event tap never ran armed\n");
    return 1;
  }
  if (!program.wait_until_listening({"overlay-0", "overlay-1"})) {
    std::fprintf(stderr, "the overlay pages never listened\n");
    return 1;
  }
  auto displays = list_displays();
  if (!displays || displays->empty()) {
    std::fprintf(stderr, "no displays\n");
    return 1;
  }
  const ScreenStrips screen(*displays);
  const os::Clock::Instant began = program.process.clock.now();
  for (int press = 0; press < kPresses; ++press) {
    const std::size_t from = program.calls.size();
    const os::Clock::Instant posted = program.process.clock.now();
    program.post(cmd_tab_press());
    const std::size_t report = program.wait_for_call("report_overlay_mode", from);
    if (report == program.calls.size()) {
      report_stop(program, press + 1, "no report_overlay_mode", from, program.calls.size(), posted);
      return 1;
    }
    times.report.push_back(program.calls[report].at - posted);
    if (!watch_until([&] { return screen.overlay_everywhere(); })) {
      report_stop(program, press + 1, "the overlay never painted on every display", from, program.calls.size(), posted);
      return 1;
    }
    times.paint.push_back(program.process.clock.now() - posted);
    if (!spin_until([&] { return program.count_calls("show_overlay", from) > 0 && program.overlay_mode() == "SELECT_SCREEN"; })) {
      report_stop(program, press + 1, "the overlay never opened", from, program.calls.size(), posted);
      return 1;
    }
    const std::size_t escape = program.calls.size();
    const os::Clock::Instant escaped = program.process.clock.now();
    program.post(key_press(kKeyEscape));
    if (!watch_until([&] { return screen.bare_everywhere(); })) {
      report_stop(program, press + 1, "the overlay never left the screen", from, escape, posted);
      return 1;
    }
    times.hide.push_back(program.process.clock.now() - escaped);
    if (!spin_until([&] { return idle(program) && pages_told_of_the_hide(program, escape) >= 2; })) {
      report_stop(program, press + 1, "the overlay never went idle", from, escape, posted);
      return 1;
    }
    if ((press + 1) % 50 == 0) {
      std::printf("%d presses in %.0f s: %s; %s\n", press + 1,
                  std::chrono::duration<double>(program.process.clock.now() - began).count(),
                  line("paint", times.paint).c_str(), line("hide", times.hide).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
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
  Times times;
  int failed = 0;
  program.run([&] { failed = measure(program, times); });
  if (failed || times.report.empty()) return 1;
  std::printf("over %zu presses, %d busy threads:\n  %s\n  %s\n  %s\n", times.report.size(), load,
              line("Cmd+Tab to first report_overlay_mode:", times.report).c_str(),
              line("Cmd+Tab to the overlay painted on every display:", times.paint).c_str(),
              line("Escape to every overlay window off the screen:", times.hide).c_str());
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

