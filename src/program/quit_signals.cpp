#include "program/quit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvanta {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};
// What stop() writes: no signal has the number 0.
constexpr unsigned char kStopByte = 0;

// Both ends of the pipe, made once and never closed, so the handler never writes to a descriptor
// that was closed or handed to something else meanwhile.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
};
std::atomic<int> handler_write_end{-1};
// Set by the handler that took the first quit signal since listen().
std::atomic<bool> quit_signalled{false};

Result<Pipe> the_pipe() {
  static const Result<Pipe> made = []() -> Result<Pipe> {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::system_category().message(errno));
    return Pipe{ends[0], ends[1]};
  }();
  return made;
}

void write_byte(int descriptor, unsigned char byte) {
  while (::write(descriptor, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Safe in a signal handler.
void set_handling(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The handler runs with both quit signals blocked, so neither interrupts it.
  sigemptyset(&action.sa_mask);
  for (int signal : kQuitSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  for (int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
}

extern "C" void on_quit_signal(int signal) {
  const int saved = errno;
  // From here on a quit signal of either kind meets the default handling and ends the process.
  set_handling(SIG_DFL);
  if (quit_signalled.exchange(true)) {
    // Another thread's handler took a quit signal just before this one: this one is the second.
    // It stays blocked while this handler runs and ends the process as the handler returns.
    ::raise(signal);
  } else if (const int descriptor = handler_write_end.load(); descriptor >= 0) {
    write_byte(descriptor, static_cast<unsigned char>(signal));
  }
  errno = saved;
}

// The next byte; kStopByte when the pipe fails, so the thread ends rather than spins.
unsigned char read_byte(int descriptor) {
  unsigned char byte = kStopByte;
  ssize_t got = 0;
  do {
    got = ::read(descriptor, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 ? byte : kStopByte;
}

}  // namespace

QuitSignals::~QuitSignals() { stop(); }

Status QuitSignals::listen(std::function<void(int signal)> quit) {
  if (thread_.joinable()) return fail("already listening for SIGTERM and SIGINT");
  auto pipe = the_pipe();
  RETURN_IF_FAILED(pipe);
  try {
    thread_ = std::thread([this, read_end = pipe->read_end, quit = std::move(quit)] {
      pthread_setname_np(pthread_self(), "quit-signals");
      // Only the first signal quits; the thread ends at stop()'s byte.
      for (unsigned char byte; (byte = read_byte(read_end)) != kStopByte;) {
        int expected = 0;
        if (received_.compare_exchange_strong(expected, byte)) quit(byte);
      }
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  quit_signalled.store(false);
  handler_write_end.store(pipe->write_end);
  set_handling(on_quit_signal);
  return {};
}

void QuitSignals::stop() {
  if (!thread_.joinable()) return;
  set_handling(SIG_DFL);
  handler_write_end.store(-1);
  write_byte(the_pipe()->write_end, kStopByte);
  thread_.join();
}

}  // namespace korvanta
