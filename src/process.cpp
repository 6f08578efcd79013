#include "process.h"

#include "platform/sim/fixture.h"

namespace korvanta {

Process::~Process() {
  if (mcp_server) mcp_server->close();
}

Status install_platform(Process& process, const std::string& desktop_fixture) {
  if (Status loaded = sim::load_fixture_file(process.desktop, desktop_fixture); !loaded) return loaded;
  os::Platform primitives = process.desktop.platform(process.clock, process.threads);
  primitives.users = &process.users;
  process.installed_platform.emplace(primitives);
  return {};
}

}  // namespace korvanta
