// Faults planted on purpose, for scripts/test-sanitizers to check that its suppressions hide none
// of the program's own findings. The real window shell runs on a virtual X server, and its set-up
// step, which runs from a GLib main-loop callback with GTK's and GLib's frames beneath it, plants
// the fault the build's sanitizer looks for:
// - under ThreadSanitizer, a data race: the step and a thread it starts both write one variable,
//   nothing ordering the two writes; it must be reported, in planted_race;
// - otherwise, a heap block that nothing frees; LeakSanitizer must report it, in planted_leak.
// Built only on request (target planted_faults), never part of the test suite.
#include <cstdio>

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <thread>
#endif

#include "platform/posix/system_time.h"
#include "shell/gtk/gtk_shell.h"

namespace {

#if defined(__SANITIZE_THREAD__)

int shared_value;
std::atomic<bool> written_elsewhere{false};

[[gnu::noinline]] void planted_write_elsewhere() {
  shared_value = 1;
  written_elsewhere.store(true, std::memory_order_relaxed);
}

// The wait is relaxed, so it orders nothing: the other thread's write is done before this one in
// time, which makes the detector see both, yet neither happens before the other.
[[gnu::noinline]] void planted_race() {
  std::thread other(planted_write_elsewhere);
  while (!written_elsewhere.load(std::memory_order_relaxed)) std::this_thread::yield();
  std::printf("planting a race on %p\n", static_cast<void*>(&shared_value));
  shared_value = 2;
  other.join();
}

void plant() { planted_race(); }

#else

int* volatile kept;

[[gnu::noinline]] void planted_leak() {
  kept = new int[17];
  std::printf("planted a leak at %p\n", static_cast<void*>(kept));
  kept = nullptr;
}

void plant() { planted_leak(); }

#endif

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
    plant();
    shell.exit(0);
  });
}
