// MCP load on loopback: requests per second and p50/p99 latency of ping and get_workspace_state
// against an MCP server serving the demo desktop, from one client connection and from eight. Every
// run is bounded by its iteration count; nothing leaves this machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/app_state.h"
#include "mcp/server.h"
#include "macos/displays.h"
#include "platform/sim/fixture.h"
#include "platform/sim/sim_desktop.h"
#include "state/defaults.h"
#include "support/http_client.h"

namespace {

using namespace korvanta;

// One server for the whole run, on the demo desktop with a fresh workspace and a temporary HOME.
struct DemoServer {
  DemoServer() {
    const auto home = std::filesystem::temp_directory_path() / ("korvanta-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    if (auto loaded = sim::load_fixture_file(desktop, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"); !loaded) {
      std::fprintf(stderr, "demo desktop: %s\n", loaded.error().c_str());
      std::exit(1);
    }
    os::install(desktop.platform());
    auto displays = list_displays();
    state = std::make_shared<AppState>(default_workspace(displays ? *displays : std::vector<DisplayInfo>{}));
    server = mcp::run_mcp_server(runtime, state, "127.0.0.1:0");
    if (!server) std::exit(1);
  }

  sim::SimDesktop desktop;
  std::shared_ptr<AppState> state;
  http::Runtime runtime;
  std::shared_ptr<http::Server> server;
};

DemoServer& demo() {
  static DemoServer server;
  return server;
}

void run_load(benchmark::State& state, const std::string& body) {
  static std::mutex mutex;
  static std::vector<double> latencies;  // microseconds, from every thread of the run
  static int threads_done = 0;
  const std::uint16_t port = demo().server->port();
  if (state.thread_index() == 0) {
    std::lock_guard lock(mutex);
    latencies.clear();
    threads_done = 0;
  }
  testing_support::HttpConnection connection(port);
  std::vector<double> mine;
  mine.reserve(state.max_iterations);
  bool failed = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const testing_support::Reply reply = connection.send("POST", "/mcp", body, {{"Content-Type", "application/json"}});
    mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    failed = failed || reply.status != 200 || reply.body.find("\"isError\":true") != std::string::npos;
  }
  if (failed) state.SkipWithError("a request failed");
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::lock_guard lock(mutex);
  latencies.insert(latencies.end(), mine.begin(), mine.end());
  // The last thread to finish reports the percentiles of the whole run; counters of the threads
  // are summed, so the others leave them out.
  if (++threads_done == state.threads() && !latencies.empty()) {
    std::vector<double> sorted = latencies;
    std::ranges::sort(sorted);
    state.counters["p50_us"] = sorted[sorted.size() / 2];
    state.counters["p99_us"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
}

void BM_McpPing(benchmark::State& state) { run_load(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"); }

void BM_McpGetWorkspaceState(benchmark::State& state) {
  run_load(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_workspace_state"}})");
}

BENCHMARK(BM_McpPing)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_McpPing)->Iterations(5000)->Threads(8)->UseRealTime();
BENCHMARK(BM_McpGetWorkspaceState)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_McpGetWorkspaceState)->Iterations(1000)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
