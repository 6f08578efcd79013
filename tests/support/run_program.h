#pragma once
// Runs a program for a test: an argument vector, never a shell; its standard output and standard
// error collected apart; its exit status. The test waits for the program to end.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace korvanta::testing_support {

struct ProgramOutcome {
  int exit_code = -1;  // -1 when it could not be started or did not exit normally
  std::string output;
  std::string errors;
};

// `argv[0]` is looked up on PATH when it holds no slash. The program gets `environment` as its
// whole environment, or the test's own when none is given.
inline ProgramOutcome run_program(const std::vector<std::string>& argv,
                                  const std::optional<std::vector<std::string>>& environment = std::nullopt) {
  ProgramOutcome outcome;
  int out[2];
  int err[2];
  if (::pipe(out) != 0) return outcome;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  auto pointers = [](const std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = environment ? pointers(*environment) : std::vector<char*>{};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes are drained together, so a program that fills one never blocks on it.
  pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&outcome.output, &outcome.errors};
  for (int open_ends = 2; open_ends > 0;) {
    if (::poll(ends, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(ends[i].fd);
        ends[i].fd = -1;
        --open_ends;
      }
    }
  }
  for (const pollfd& end : ends) {
    if (end.fd >= 0) ::close(end.fd);
  }
  if (spawned != 0) return outcome;
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace korvanta::testing_support
