// How fast Cmd+Tab opens the overlay in the real shell, over 200 presses, three ways: from a
// synthetic Cmd+Tab posted into the simulated desktop's event stream to the first overlay page's
// report_overlay_mode reaching the core; to a frame of the overlay painted on every display (what
// a user sees); and from Escape to every overlay window gone from the screen again. Each press
// waits for the overlay's mode, then Escape, then for the overlay to be idle with the pages told.
// The screen is read from the X server against the bare desktop (for the overlay painted, two strips
// across each display; for the overlay gone, the whole of each display), so a frame counts once the
// compositor has put it there; the reading runs on a thread and an X connection of its own, never
// on the program's main thread. The whole program runs in this
// process on the demo desktop, with a fresh HOME. Prints the median, the 99th percentile and the
// worst of each, and a progress line every 50 presses.
//
// It runs the program as a user does: its servers on their own ports (3025 and 3026) and its
// menu-bar helper started beside it, so that it also prints what the program holds in memory, at
// start and after its presses: the proportional set size (PSS) of this process, its web processes
// and the menu helper together, and the X server's beside it. It stops at once when another
// program holds those ports (quit Korvanta first).
//
// --load N keeps N threads busy beside it for the whole run (a machine shared with other work);
// --presses N makes N presses in place of 200.
//
//   xvfb-run -a -s "-screen 0 5360x1440x24" scripts/with-desktop build/bench_overlay_latency [--load N] [--presses N]
//
// With KORVANTA_WINDOW_MANAGER=openbox before scripts/with-desktop, on a desktop with a window manager.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <glib.h>

#include "macos/displays.h"
#include "support/page_run.h"
#include "support/ports.h"
#include "support/process_memory.h"
#include "support/program_in_process.h"
#include "support/temp_home.h"

// Last: Xlib's macros (Status, None, ...) would clash with the program's names.
#include "support/screen_grab.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

namespace korvanta {
namespace {

using testing_support::cmd_tab_press;
using testing_support::CommandCall;
using testing_support::key_press;
using testing_support::port_free;
using testing_support::ProgramInProcess;
using testing_support::spin_until;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kPresses = 200;  // unless --presses says otherwise
constexpr const char* kOverlays[] = {"overlay-0", "overlay-1"};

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

// Why a press stopped: the overlay's state, what each page is doing, and the pages' calls since
// the press, each with the time it reached the core.
void report_stop(ProgramInProcess& program, int press, const char* what, std::size_t from, std::size_t escape,
                 os::Clock::Instant posted) {
  const OverlayTriggerState& trigger = program.process.overlay_trigger;
  std::fprintf(stderr, "press %d: %s (mode %s, visible %d, ui active %d, pages told of the hide %zu)\n", press, what,
               program.overlay_mode().c_str(), trigger.overlay_visible.load(), trigger.overlay_ui_active.load(),
               pages_told_of_the_hide(program, escape));
  for (const char* label : kOverlays) {
    WebKitWebView* view = program.shell().webview(label);
    if (view == nullptr) continue;
    const testing_support::PageOutcome page = testing_support::run_in_page(
        view, "const e = document.querySelector('[data-page=overlay]'); return e && [e.dataset.mode, e.dataset.activating, e.dataset.listening];");
    std::fprintf(stderr, "  %s: web process %s, page [mode, activating, listening] %s%s\n", label,
                 webkit_web_view_get_is_web_process_responsive(view) ? "responsive" : "not responsive",
                 page.done ? page.json.c_str() : "no answer", page.error.c_str());
  }
  for (std::size_t i = from; i < program.calls.size(); ++i) {
    const CommandCall& call = program.calls[i];
    std::fprintf(stderr, "%9.1f ms %s %s\n", Millis(call.at - posted).count(), call.name.c_str(), call.args.dump().c_str());
  }
}

// Watches what the X server shows on each display against the bare desktop: whether two strips of
// pixels, a quarter and half way down, differ from it (the overlay painted), or whether the whole
// display shows it again (the overlay gone: no strip of it left anywhere). It reads them over an X
// connection of its own, on a thread of its own, each time the X server reports that something was
// drawn on the screen (the damage extension): the program's main thread never waits on the X server
// for the bench, the bench's looks do not keep the X server busy, and a frame counts once the
// compositor has put it there.
class ScreenWatch {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  enum class Look {
    overlay_everywhere,  // each display's strips differ from the bare desktop
    bare_everywhere,     // no display shows anything of the overlay
  };

  explicit ScreenWatch(std::vector<DisplayInfo> displays) : displays_(std::move(displays)) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    for (const DisplayInfo& display : displays_) {
      wholes_.push_back(std::make_unique<testing_support::ScreenGrab>(
          display_, static_cast<int>(display.x), static_cast<int>(display.y), static_cast<int>(display.width),
          static_cast<int>(display.height)));
      wholes_.back()->take();
      bare_.emplace_back(wholes_.back()->pixels().begin(), wholes_.back()->pixels().end());
    }
    int event_base = 0, error_base = 0;
    if (XDamageQueryExtension(display_, &event_base, &error_base)) {
      damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
    }
    thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
  }
  ~ScreenWatch() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    wholes_.clear();  // before the connection they read over
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  bool opened() const { return display_ != nullptr; }

  // Turns the main loop until the screen is seen to show `look`: when it was seen, or none when the
  // guard ran out.
  std::optional<Instant> await(Look look) {
    {
      std::lock_guard lock(mutex_);
      wanted_ = look;
      ++asked_;
      seen_.reset();
    }
    wake_.notify_all();
    std::optional<Instant> seen;
    spin_until([&] {
      std::lock_guard lock(mutex_);
      seen = seen_;
      return seen.has_value();
    });
    std::lock_guard lock(mutex_);
    wanted_.reset();
    return seen;
  }

 private:
  using Strip = std::vector<char>;

  Strip strip(int x, int y, int width) const {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width), 1, AllPlanes,
                              ZPixmap);
    if (image == nullptr) return {};
    Strip row(image->data, image->data + image->bytes_per_line);
    XDestroyImage(image);
    return row;
  }

  // Whether the strips a quarter and half way down the display differ from the bare desktop.
  bool painted(std::size_t index) const {
    const DisplayInfo& display = displays_[index];
    const testing_support::ScreenGrab& bare = *wholes_[index];
    const auto width = static_cast<std::size_t>(display.width) * 4;  // 32-bit pixels
    for (const double down : {0.25, 0.5}) {
      const int y = static_cast<int>(display.height * down);
      const Strip now = strip(static_cast<int>(display.x), static_cast<int>(display.y) + y, static_cast<int>(display.width));
      const std::span<const char> before =
          std::span<const char>(bare_[index]).subspan(static_cast<std::size_t>(y) * bare.bytes_per_line(), width);
      if (now.size() < width || !std::equal(before.begin(), before.end(), now.begin())) return true;
    }
    return false;
  }

  // Whether the whole display shows the bare desktop again.
  bool bare(std::size_t index) {
    testing_support::ScreenGrab& whole = *wholes_[index];
    return whole.take() && std::ranges::equal(whole.pixels(), bare_[index]);
  }

  bool shows(Look look) {
    for (std::size_t display = 0; display < displays_.size(); ++display) {
      if (look == Look::overlay_everywhere ? !painted(display) : !bare(display)) return false;
    }
    return true;
  }

  void watch(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [&] { return wanted_.has_value() && !seen_.has_value(); })) {
      const Look look = *wanted_;
      const std::uint64_t asked = asked_;
      lock.unlock();
      // What is drawn from here on is reported again: nothing is missed between the look and the wait.
      if (damage_ != 0) XDamageSubtract(display_, damage_, None, None);
      const bool shown = shows(look);
      const Instant at = std::chrono::steady_clock::now();
      if (!shown) await_drawing();
      lock.lock();
      // Only a look taken wholly after the question counts.
      if (shown && asked_ == asked) {
        seen_ = at;
        g_main_context_wakeup(nullptr);
      }
    }
  }

  // Waits until the X server reports that something was drawn on the screen, or a short while (so
  // that a stop is heard); without the damage extension, a millisecond.
  void await_drawing() {
    if (damage_ == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    if (XPending(display_) == 0) {
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, 20);
    }
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  std::vector<DisplayInfo> displays_;
  Display* display_ = nullptr;
  Damage damage_ = 0;  // what is drawn on the whole screen, reported as it happens
  // Each display read whole, and what it showed of the bare desktop before the first press.
  std::vector<std::unique_ptr<testing_support::ScreenGrab>> wholes_;
  std::vector<std::vector<char>> bare_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<Look> wanted_;
  std::uint64_t asked_ = 0;
  std::optional<Instant> seen_;
  std::jthread thread_;
};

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

// What the program holds: this process and every process below it (its web processes and the menu
// helper), and the X server beside it.
std::string memory_line(const char* when) {
  const std::vector<testing_support::ProcessMemory> tree = testing_support::tree_memory(getpid());
  double total = 0;
  std::string parts;
  for (const testing_support::ProcessMemory& process : tree) {
    total += process.megabytes;
    char part[80];
    std::snprintf(part, sizeof part, "%s%s %.0f", parts.empty() ? "" : ", ",
                  process.pid == getpid() ? "program" : process.name.c_str(), process.megabytes);
    parts += part;
  }
  const std::optional<testing_support::ProcessMemory> x_server = testing_support::x_server_memory();
  char text[160];
  std::snprintf(text, sizeof text, "memory %s: %.0f MB PSS (", when, total);
  std::string line = text + parts + ")";
  std::snprintf(text, sizeof text, "; X server %.0f MB", x_server ? x_server->megabytes : 0.0);
  return line + (x_server ? text : "; X server not found");
}

// The program as a user runs it: child processes for real (the menu helper among them) and the
// servers on their own ports; the tests keep both to themselves.
void run_as_a_user(Process& process) {
  os::Platform primitives = os::platform();
  primitives.processes = &process.processes;
  process.installed_platform.reset();
  process.installed_platform.emplace(primitives);
  process.mcp_address = std::string(mcp::kMcpBindAddress);
  process.tray_address = std::string(kTrayBindAddress);
}

// Turns the main loop for a while: what was started settles (the menu helper starts a moment after
// the program; the pages finish what they were drawing).
void settle(std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  spin_until([&] { return std::chrono::steady_clock::now() >= until; });
}

// The presses, with the screen watched over a connection of the bench's own (whose copies of the
// screen are not the program's memory: the bench reads that before and after).
int watch_presses(ProgramInProcess& program, int presses, Times& times, const std::vector<DisplayInfo>& displays) {
  ScreenWatch screen(displays);
  if (!screen.opened()) {
    std::fprintf(stderr, "cannot open a connection of the bench's own to the X display\n");
    return 1;
  }
  const os::Clock::Instant began = program.process.clock.now();
  for (int press = 0; press < presses; ++press) {
    const std::size_t from = program.calls.size();
    const os::Clock::Instant posted = program.process.clock.now();
    program.post(cmd_tab_press());
    const std::size_t report = program.wait_for_call("report_overlay_mode", from);
    if (report == program.calls.size()) {
      report_stop(program, press + 1, "no report_overlay_mode", from, program.calls.size(), posted);
      return 1;
    }
    times.report.push_back(program.calls[report].at - posted);
    const auto painted = screen.await(ScreenWatch::Look::overlay_everywhere);
    if (!painted) {
      report_stop(program, press + 1, "the overlay never painted on every display", from, program.calls.size(), posted);
      return 1;
    }
    times.paint.push_back(*painted - posted);
    if (!spin_until([&] { return program.count_calls("show_overlay", from) > 0 && program.overlay_mode() == "SELECT_SCREEN"; })) {
      report_stop(program, press + 1, "the overlay never opened", from, program.calls.size(), posted);
      return 1;
    }
    const std::size_t escape = program.calls.size();
    const os::Clock::Instant escaped = program.process.clock.now();
    program.post(key_press(kKeyEscape));
    const auto bare = screen.await(ScreenWatch::Look::bare_everywhere);
    if (!bare) {
      report_stop(program, press + 1, "the overlay never left the screen", from, escape, posted);
      return 1;
    }
    times.hide.push_back(*bare - escaped);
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

int measure(ProgramInProcess& program, int presses, Times& times) {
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
  settle(std::chrono::seconds(3));
  std::printf("%s\n", memory_line("at start").c_str());
  std::fflush(stdout);
  if (const int failed = watch_presses(program, presses, times, *displays)) return failed;
  settle(std::chrono::seconds(3));
  std::printf("%s\n", memory_line(("after " + std::to_string(presses) + " presses").c_str()).c_str());
  return 0;
}

int run(int load, int presses) {
  if (!port_free(3025) || !port_free(3026)) {
    std::fprintf(stderr, "ports 3025 and 3026 must be free: the bench runs the program with its own servers (quit Korvanta first)\n");
    return 1;
  }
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
  run_as_a_user(program.process);
  program.run([&] { failed = measure(program, presses, times); });
  if (failed || times.report.empty()) return 1;
  std::printf("first Cmd+Tab: painted on every display after %.1f ms\n", times.paint.front().count());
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
  int presses = korvanta::kPresses;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    const bool is_load = flag == "--load";
    if ((!is_load && flag != "--presses") || i + 1 >= argc) {
      std::fprintf(stderr, "usage: bench_overlay_latency [--load N] [--presses N]\n");
      return 2;
    }
    const std::string_view value = argv[i + 1];
    int& number = is_load ? load : presses;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number < (is_load ? 0 : 1) ||
        number > (is_load ? 1024 : 100000)) {
      std::fprintf(stderr, is_load ? "--load takes a number of threads from 0 to 1024\n"
                                   : "--presses takes a number from 1 to 100000\n");
      return 2;
    }
  }
  return korvanta::run(load, presses);
}
