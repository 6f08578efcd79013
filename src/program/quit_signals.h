#pragma once
// SIGTERM and SIGINT end the program the way its menu's Quit does. The signal handler only notes
// the signal on a pipe; a thread of this module reads it and asks for the quit, so the program's
// ordered shutdown runs as for any quit, whatever the main thread is doing at the time. The handler
// is one-shot: the first signal gives both their default handling back, so a second SIGTERM or
// SIGINT, of either kind, while the program is still stopping ends the process at once, as the
// system's default does, and a shutdown that hung can still be ended.
//
// The pipe is process-wide (a signal handler reaches nothing else) and lives as long as the
// process; one QuitSignals listens at a time.
#include <atomic>
#include <functional>
#include <thread>

#include "util/result.h"

namespace korvanta {

class QuitSignals {
 public:
  QuitSignals() = default;
  // Stops.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Installs the handlers and starts the thread that calls `quit` with the first signal (on that
  // thread). Fails while this one listens already, or with the system's text; nothing is installed
  // or changed then.
  Status listen(std::function<void(int signal)> quit);
  // Puts the system's default handling back, then ends the thread once a `quit` it runs has
  // returned. Called again, or without listen(), it does nothing.
  void stop();
  // The signal that asked for the quit; 0 when none did.
  int received() const { return received_.load(); }

 private:
  std::thread thread_;
  std::atomic<int> received_{0};
};

}  // namespace korvanta
