#pragma once
// Child processes: a program is always started by absolute path with an argument vector, never
// through a shell.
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

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs `path` with `arguments` (after the program name), inheriting the standard streams, and
  // waits for it to end. Fails with the system's text when it cannot be started.
  virtual Result<ExitStatus> run(const std::string& path, const std::vector<std::string>& arguments) = 0;
  // Starts `path` with `arguments` and does not wait for it.
  virtual Status spawn_detached(const std::string& path, const std::vector<std::string>& arguments) = 0;
};

}  // namespace korvanta::os
