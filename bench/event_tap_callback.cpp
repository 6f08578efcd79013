// Time per key event in the tap callback, on the simulated demo desktop with the workspace that
// start-up would build for it: an ordinary key, a Cmd+Tab key-down that opens the overlay (with the
// focus capture), and a digit while the overlay takes keys. Each figure also reports the heap allocations per event; the
// ordinary key must make none. Workers are started through a spawner that drops them, so only the
// callback itself is timed (in the program they run on their own threads). No logger is installed:
// the Cmd+Tab line that the program writes is not part of the figure.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/app_state.h"
#include "macos/displays.h"
#include "desktop_events/event_tap.h"
#include "desktop_events/key_routing.h"
#include "platform/sim/fixture.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless_shell.h"
#include "state/defaults.h"

// Every heap allocation of this benchmark program is counted here: the global allocation functions
// are replaced, so the counter has to be global too.
namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// GCC does not see that the replaced operator new above takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace korvanta;

class DroppingThreads final : public os::Threads {
 public:
  bool spawn(const std::string&, std::function<void()>) override { return true; }
};

struct DemoTap {
  DemoTap() {
    if (!sim::load_fixture_file(desktop, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json")) std::abort();
    auto displays = list_displays();
    if (!displays) std::abort();
    Workspace workspace = default_workspace(*displays);
    workspace.intercept_cmd_tab = true;
    state = std::make_shared<AppState>(std::move(workspace));
    tap.registration.set(
        TapRegistration{TapApp{&shell, &overlay, state, &workers}, state->intercept_cmd_tab, nullptr, false, false, false});
    tap.state.cmd_tab_armed = true;
    // The focus sits in a text field three levels below the frontmost application's window, so the
    // Cmd+Tab figure includes the focus capture.
    sim::NodeId node = desktop.apps.window_node(502, 201);
    for (const char* role : {"AXSplitGroup", "AXScrollArea", "AXTextArea"}) node = desktop.apps.add_element(node, role);
    desktop.apps.set_focused_element(node);
  }

  sim::SimDesktop desktop;
  DroppingThreads threads;
  os::ScopedPlatform use{desktop.platform(desktop.clock, threads)};
  shell::HeadlessShell shell{desktop.clock};
  shell::HeadlessOverlay overlay{shell};
  std::shared_ptr<AppState> state;
  OverlayTriggerState trigger;
  Workers workers;
  EventTap tap{trigger, workers};
};

// Runs the callback once per iteration, with `prepare` (untimed in spirit, but cheap stores) before.
template <class Prepare>
void run_events(benchmark::State& bench, const os::TapEvent& event, os::TapVerdict expected, Prepare prepare) {
  DemoTap demo;
  std::uint64_t allocated = 0;
  for (auto _ : bench) {
    prepare(demo);
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const os::TapVerdict verdict = event_tap_callback(demo.tap, event);
    allocated += allocations.load(std::memory_order_relaxed) - before;
    if (verdict != expected) bench.SkipWithError("unexpected verdict");
    benchmark::DoNotOptimize(verdict);
  }
  bench.counters["allocs_per_event"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void PlainKey(benchmark::State& bench) {
  run_events(bench, {os::TapEventType::key_down, 0, 0}, os::TapVerdict::pass, [](DemoTap&) {});
}

void CmdTabKeyDown(benchmark::State& bench) {
  run_events(bench, {os::TapEventType::key_down, kKeyTab, os::kCommandFlag}, os::TapVerdict::remove, [](DemoTap& demo) {
    (*demo.tap.registration.lock())->swallow_tab = false;
    demo.trigger.overlay_visible = false;
  });
}

void DigitWhileOverlayUp(benchmark::State& bench) {
  run_events(bench, {os::TapEventType::key_down, 23, 0}, os::TapVerdict::remove, [](DemoTap& demo) {
    demo.trigger.overlay_ui_active = true;
  });
}

BENCHMARK(PlainKey);
BENCHMARK(CmdTabKeyDown);
BENCHMARK(DigitWhileOverlayUp);

}  // namespace

BENCHMARK_MAIN();
