#pragma once
// The web processes of the test's own pages (WebKit's WebKitWebProcess, started below the test's
// process, through a sandbox's launcher when there is one), and a hang of them that always ends:
// stopped with SIGSTOP, they are continued (or were killed) however the test leaves. Header only.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process_memory.h"

namespace korvanta::testing_support {

// The pids of the web processes below this process now (the kernel's short name of
// WebKitWebProcess is cut to 15 characters).
inline std::vector<pid_t> web_processes() {
  std::vector<pid_t> pids;
  for (const ProcessMemory& process : tree_memory(getpid())) {
    if (process.name.starts_with("WebKitWebProces")) pids.push_back(process.pid);
  }
  return pids;
}

// Stops processes (as a page busy for good, or a debugger, holds its process) until it goes, when
// each one still alive is continued.
class StoppedProcesses {
 public:
  StoppedProcesses() = default;
  explicit StoppedProcesses(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (pid_t pid : pids_) kill(pid, SIGSTOP);
  }
  ~StoppedProcesses() { resume(); }
  StoppedProcesses(const StoppedProcesses&) = delete;
  StoppedProcesses& operator=(const StoppedProcesses&) = delete;

  // Continues each one that is still a web process (not ended, its pid not taken by another).
  void resume() {
    for (pid_t pid : pids_) {
      const auto stat = process_memory_detail::read_stat(pid);
      if (stat && stat->name.starts_with("WebKitWebProces")) kill(pid, SIGCONT);
    }
    pids_.clear();
  }
  const std::vector<pid_t>& pids() const { return pids_; }
  // Whether each one has stopped: SIGSTOP takes effect once the process is next scheduled, and
  // until then it may still answer.
  bool stopped() const {
    for (pid_t pid : pids_) {
      const auto text = process_memory_detail::read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
      const std::size_t close = text ? text->rfind(')') : std::string::npos;
      if (close == std::string::npos || close + 2 >= text->size() || (*text)[close + 2] != 'T') return false;
    }
    return true;
  }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace korvanta::testing_support
