// Korvanta: from process start to the running event loop.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app_state.h"
#include "commands.h"
#include "lib.h"
#include "platform/posix/system_time.h"
#include "platform/posix/user_database.h"
#include "platform/sim/fixture.h"
#include "platform/sim/sim_desktop.h"
#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/page_assets.h"
#include "state/app_data.h"
#include "state/workspace_file.h"
#include "util/log.h"

namespace korvanta {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// On this system the desktop is simulated: the demo desktop, or the fixture that
// KORVANTA_DESKTOP_FIXTURE names; a fixture that cannot be used stops the program.
// Time, threads and the user database are the real system's.
void install_desktop(sim::SimDesktop& desktop, posix::SystemClock& clock, posix::SystemThreads& threads,
                     posix::SystemUserDatabase& users) {
  const char* named = std::getenv("KORVANTA_DESKTOP_FIXTURE");
  const std::string path = named && *named ? named : KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json";
  Status loaded = sim::load_fixture_file(desktop, path);
  if (!loaded) fatal("Korvanta cannot start: " + loaded.error());
  os::Platform primitives = desktop.platform(clock, threads);
  primitives.users = &users;
  os::install(primitives);
  auto data_dir = app_data_dir();
  log::info("korvanta_lib", "Running on a simulated desktop",
            {{"fixture", path},
             {"displays", desktop.screens().size()},
             {"data_dir", data_dir ? data_dir->string() : data_dir.error()}});
}

int run() {
  if (!log::install_from_env()) fatal("Unable to install global subscriber");

  static posix::SystemClock clock;
  static posix::SystemThreads threads;
  static posix::SystemUserDatabase users;
  static sim::SimDesktop desktop;
  install_desktop(desktop, clock, threads, users);
  remove_interrupted_saves();

  auto state = std::make_shared<AppState>(load_workspace_at_startup());

  shell::GtkShellOptions options;
  options.context = shell::build_app_context();
  options.assets = shell::embedded_page();
  options.commands = [state](const std::string& name, const nlohmann::json& args) {
    return dispatch_command(name, args, *state);
  };
  auto shell = shell::GtkShell::create(std::move(options));
  if (!shell) fatal("error while running Korvanta: " + shell.error());
  return (*shell)->run([state](shell::Shell& s) { setup_app(s, state); });
}

}  // namespace
}  // namespace korvanta

int main(int, char**) {
  // Before anything else: closed standard descriptors go to /dev/null and SIGPIPE is ignored.
  korvanta::prepare_process();
  // The program has no command-line options; every argument is accepted and ignored.
  return korvanta::run();
}
