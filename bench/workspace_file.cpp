// Time per save and per start-up load of a large workspace: 9 screens, each with 10 layers of
// 9 sections holding 9 windows, on a simulated desktop with 9 displays and a Space each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/sim/sim_desktop.h"
#include "state/defaults.h"
#include "state/workspace_file.h"

namespace {

using namespace korvanta;

// The sizes multiply out to 90 layers, 810 sections and 7290 app instances across the whole
// workspace.
constexpr int kScreens = 9;
constexpr int kLayers = 10;
constexpr int kSections = 9;
constexpr int kWindows = 9;

// Screens sit side by side at x = 2560·s. Each screen's nine columns are 284.4 wide from screen.x,
// so they span 2559.6 of its 2560 points.
Workspace large_workspace() {
  Workspace workspace;
  workspace.id = "bench-workspace";
  workspace.name = "Bench";
  for (int s = 0; s < kScreens; ++s) {
    Screen screen = default_screen(static_cast<std::uint32_t>(s), "Display " + std::to_string(s + 1),
                                   Frame{2560.0 * s, 25, 2560, 1415});
    // Drops whatever layers default_screen gave the screen, so each screen holds exactly kLayers.
    screen.layers.clear();
    for (int l = 0; l < kLayers; ++l) {
      Layer layer{"layer-" + std::to_string(s) + "-" + std::to_string(l), "Layer " + std::to_string(l + 1),
                  static_cast<std::size_t>(l), {}};
      for (int c = 0; c < kSections; ++c) {
        Section section{layer.id + "-" + std::to_string(c), "Column " + std::to_string(c + 1),
                        static_cast<std::uint8_t>(c + 1), screen.x + 284.4 * c, 25, 284.4, 1415, {}};
        for (int w = 0; w < kWindows; ++w) {
          // The window title holds non-ASCII characters, so saving and loading carry multibyte
          // UTF-8 text.
          section.apps.push_back(AppInstance{section.id + "-" + std::to_string(w), "com.example.app" + std::to_string(w),
                                             "App " + std::to_string(w), 1000 + w, static_cast<std::uint32_t>(w),
                                             "Document " + std::to_string(w) + " — édition",
                                             static_cast<std::uint32_t>(10000 + w), static_cast<std::uint8_t>(w + 1)});
        }
        layer.sections.push_back(std::move(section));
      }
      screen.layers.push_back(std::move(layer));
    }
    // Matches the Space id that BenchDesktop gives display s, so the screen refers to a Space the
    // simulated desktop has.
    screen.active_space_uuid = "space-" + std::to_string(s);
    screen.desktops.clear();
    workspace.screens.push_back(std::move(screen));
  }
  return workspace;
}

// Points HOME at a fresh directory from mkdtemp, so saves and loads use a file of their own. The
// directory is removed on destruction. `use` is declared after `desktop`, so it is built after the
// desktop and released before it.
struct BenchDesktop {
  BenchDesktop() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanta-bench-XXXXXX").string();
    home = ::mkdtemp(pattern.data());
    ::setenv("HOME", home.c_str(), 1);
    std::vector<os::ScreenRecord> screens;
    std::vector<sim::SimDisplaySpaces> spaces;
    for (int s = 0; s < kScreens; ++s) {
      const os::Rect frame{2560.0 * s, 0, 2560, 1440};
      // The visible frame starts at y 0 and is 1415 high, matching the 25 offset and 1415 height
      // the workspace frames use.
      screens.push_back({frame, {frame.x, 0, 2560, 1415}, "Display " + std::to_string(s + 1)});
      spaces.push_back({"space-" + std::to_string(s), {"space-" + std::to_string(s)}});
    }
    desktop.set_screens(screens);
    desktop.spaces.set_display_spaces(spaces);
  }
  ~BenchDesktop() { std::filesystem::remove_all(home); }

  std::filesystem::path home;
  sim::SimDesktop desktop;
  os::ScopedPlatform use{desktop.platform()};
};

void BM_SaveWorkspace(benchmark::State& state) {
  BenchDesktop bench;
  Workspace workspace = large_workspace();
  for (auto _ : state) {
    if (!save_workspace(workspace)) state.SkipWithError("save failed");
  }
  // The file size is measured once after the timed loop, so it adds nothing to the time per save.
  state.counters["file_bytes"] = static_cast<double>(serialize_workspace(workspace)->size());
}
BENCHMARK(BM_SaveWorkspace)->Unit(benchmark::kMillisecond);

void BM_LoadWorkspace(benchmark::State& state) {
  BenchDesktop bench;
  SpaceState spaces;
  Workspace workspace = large_workspace();
  // Saved once before timing, so every iteration loads the same file.
  if (!save_workspace(workspace)) state.SkipWithError("save failed");
  for (auto _ : state) {
    Workspace loaded = load_workspace_at_startup(spaces);
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadWorkspace)->Unit(benchmark::kMillisecond);

// Times the text encoding alone, with no file access.
void BM_SerializeOnly(benchmark::State& state) {
  Workspace workspace = large_workspace();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_workspace(workspace));
}
BENCHMARK(BM_SerializeOnly)->Unit(benchmark::kMillisecond);

void BM_DeserializeOnly(benchmark::State& state) {
  Workspace workspace = large_workspace();
  // The text is produced once, outside the timed loop.
  const std::string text = *serialize_workspace(workspace);
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_workspace(text));
}
BENCHMARK(BM_DeserializeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
