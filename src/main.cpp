// Korvanta: from process start to the running event loop, and from a quit to the process's end.
#include <cstdlib>
#include <memory>

#include "program/setup.h"
#include "program/process.h"
#include "program/gtk/program_shell.h"
#include "shell/page_assets.h"
#include "state/app_data.h"
#include "state/workspace_file.h"
#include "util/fatal.h"
#include "util/log.h"

namespace korvanta {
namespace {

// On this system the desktop is simulated: the demo desktop, or the fixture that
// KORVANTA_DESKTOP_FIXTURE names; a fixture that cannot be used stops the program.
std::string desktop_fixture_path() {
  const char* named = std::getenv("KORVANTA_DESKTOP_FIXTURE");
  return named && *named ? named : KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json";
}

// How the program ended: the exit code the event loop ended with, and the signal that asked for it
// (0 when none did).
struct Ending {
  int code = 0;
  int signal = 0;
};

Ending run() {
  if (!log::install_from_env()) fatal("Unable to install global subscriber");

  Process process;
  const std::string fixture = desktop_fixture_path();
  if (Status installed = install_platform(process, fixture); !installed) {
    fatal("Korvanta cannot start: " + installed.error());
  }
  auto data_dir = app_data_dir();
  log::info("korvanta_lib", "Running on a simulated desktop",
            {{"fixture", fixture},
             {"displays", process.desktop.screens().size()},
             {"data_dir", data_dir ? data_dir->string() : data_dir.error()}});
  remove_interrupted_saves();

  process.create_state(load_workspace_at_startup(process.spaces));

  if (Status built = build_program_shell(process, shell::embedded_page()); !built) {
    fatal("error while running Korvanta: " + built.error());
  }
  // SIGTERM and SIGINT quit as the tray's Quit does; a failure leaves them to end the process at once.
  if (Status listening = process.quit_signals.listen([&process](int) { process.quit(0); }); !listening) {
    log::warn("korvanta_lib", "cannot listen for SIGTERM and SIGINT", {{"error", listening.error()}});
  }
  const int code = process.shell->run([&process](shell::Shell& s) { setup_app(s, process); });
  process.shutdown();
  return Ending{code, process.quit_signals.received()};
}

}  // namespace
}  // namespace korvanta

int main(int, char**) {
  // Before anything else: closed standard descriptors go to /dev/null and SIGPIPE is ignored.
  korvanta::prepare_process();
  // The program has no command-line options; every argument is accepted and ignored.
  const korvanta::Ending ending = korvanta::run();
  // Ended on a signal once everything has stopped: the status a shell gives a program that signal
  // ended (143 for SIGTERM). A normal exit rather than the signal raised again: the libraries' exit
  // handlers then run, and on a loaded machine the process was measured to be gone seconds sooner
  // (bench/quit_latency.py).
  if (ending.signal != 0) return 128 + ending.signal;
  return ending.code;
}
