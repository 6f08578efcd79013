// A fault planted on purpose, for scripts/test-sanitizers to check that its suppressions hide none
// of the program's own findings: the real window shell runs on a virtual X server, and its set-up
// step, which runs from a GLib main-loop callback with GTK's and GLib's frames beneath it, loses a
// heap block that nothing frees. LeakSanitizer must report it, in planted_leak.
// Built only on request (target planted_faults), never part of the test suite.
#include <cstdio>

#include "platform/posix/system_time.h"
#include "shell/gtk/gtk_shell.h"

namespace {

int* volatile kept;

[[gnu::noinline]] void planted_leak() {
  kept = new int[17];
  std::printf("planted a leak at %p\n", static_cast<void*>(kept));
  kept = nullptr;
}

}  // namespace

int main() {
  using namespace korvanta;
  shell::GtkShellOptions options;
  options.context = shell::build_app_context();
  options.context.windows.clear();
  posix::SystemClock clock;
  auto created = shell::GtkShell::create(clock, std::move(options));
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 2;
  }
  return (*created)->run([](shell::Shell& shell) {
    planted_leak();
    shell.exit(0);
  });
}
