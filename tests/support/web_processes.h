#pragma once
// The web processes of the test's own pages (WebKit's WebKitWebProcess, started below the test's
// process, through a sandbox's launcher when there is one), and a hang of them that always ends:
// stopped with SIGSTOP, they are continued (or were killed) however the test leaves. Header only.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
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

// Whether web processes have handed their pids to the program. WebKit reads a new web process's pid
// from a socket the process writes first thing, and ends the program (a GLib error, which no handler
// outlives) when the process dies before that; no program that embeds WebKit outlives such a death,
// and a test that kills a web process waits for this first. The process is started as
// "WebKitWebProcess <id> <connection> <pid socket>" and closes the pid socket once it has written:
// it has, once that descriptor is gone or is another file than the one first seen there.
class PidHandOvers {
 public:
  bool done(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto cmdline = process_memory_detail::read_small(proc + "/cmdline", 16 * 1024);
    if (!cmdline) return false;
    std::vector<std::string> arguments;
    for (std::string_view rest = *cmdline; !rest.empty();) {
      const std::size_t end = rest.find('\0');
      arguments.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // Not started as a web process yet (between its fork and its exec).
    if (arguments.size() < 4 || !arguments[0].ends_with("WebKitWebProcess")) return false;
    std::error_code error;
    const std::string socket = std::filesystem::read_symlink(proc + "/fd/" + arguments[3], error).string();
    if (error) return true;
    const auto [first, _] = first_seen_.try_emplace(pid, socket);
    return first->second != socket;
  }

 private:
  std::map<pid_t, std::string> first_seen_;
};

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
