// The program's MCP server on its own, for load tools outside the process (bench/mcp_vs_nginx.sh):
// the demo desktop, the shared state and the same tool path as the program, on a loopback port of
// the caller's choice. It prints the port on one line, then serves until its standard input closes
// or the time bound given passes.
//
//   bench_mcp_serve PORT SECONDS HOME      (PORT 0 picks a free port)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_state.h"
#include "mcp/server.h"
#include "macos/displays.h"
#include "platform/sim/fixture.h"
#include "platform/sim/sim_desktop.h"
#include "program/setup.h"
#include "state/defaults.h"

int main(int argc, char** argv) {
  using namespace korvanta;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT SECONDS HOME\n", argv[0]);
    return 2;
  }
  // As the program sets the process up, before any thread starts.
  prepare_process();
  const std::string port = argv[1];
  const int seconds = std::atoi(argv[2]);
  setenv("HOME", argv[3], 1);

  sim::SimDesktop desktop;
  if (auto loaded = sim::load_fixture_file(desktop, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"); !loaded) {
    std::fprintf(stderr, "demo desktop: %s\n", loaded.error().c_str());
    return 1;
  }
  os::install(desktop.platform());
  auto displays = list_displays();
  auto state = std::make_shared<AppState>(default_workspace(displays ? *displays : std::vector<DisplayInfo>{}));

  http::Runtime runtime;
  auto server = mcp::run_mcp_server(runtime, state, "127.0.0.1:" + port);
  if (!server) return 1;
  std::printf("%u\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);

  // Standard input closing ends the run; the alarm ends it if the caller forgets.
  ::alarm(static_cast<unsigned>(seconds > 0 ? seconds : 1));
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  std::_Exit(0);
}
