#pragma once
// Child processes: a program is always started by absolute path with an argument vector, never
// through a shell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.h"

namespace korvanta::os {

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal number when signalled
  bool success() const { return !signalled && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A finished run whose standard output was kept.
struct CapturedRun {
  ExitStatus status;
  std::string output;  // at most kMaxCapturedOutput bytes; the rest is read and dropped
};

inline constexpr std::size_t kMaxCapturedOutput = 64 * 1024;

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs `path` with `arguments` (after the program name), inheriting the standard streams, and
  // waits for it to end. Fails with the system's text when it cannot be started.
  virtual Result<ExitStatus> run(const std::string& path, const std::vector<std::string>& arguments) = 0;
  // As run, but keeps what the child writes to its standard output.
  virtual Result<CapturedRun> run_capturing_output(const std::string& path,
                                                   const std::vector<std::string>& arguments) = 0;
  // Starts `path` with `arguments`, inheriting the environment, the current folder and the
  // standard streams, and does not wait for it. Answers the child's process id. The child is
  // reaped when it ends (it never lingers as a zombie), and SIGCHLD keeps its default handling.
  virtual Result<std::int32_t> spawn_detached(const std::string& path,
                                              const std::vector<std::string>& arguments) = 0;
  // The path of the running program's executable, as the system reports it.
  virtual Result<std::string> own_executable() = 0;
};

}  // namespace korvanta::os
