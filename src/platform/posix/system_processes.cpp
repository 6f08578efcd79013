/*
 * Starts children with posix_spawn, passing the path as argv[0] along with this process's
 * environment, and then waits on that child's pid alone. run and run_capturing_output block until
 * the child ends. The capturing form points the child's standard output at a pipe, drains the pipe
 * while dropping bytes past the cap, and only then reaps the child. spawn_detached hands the pid
 * to a reaper thread started through the Threads given at construction. A failure to start comes
 * back as the message text for posix_spawn's error code.
 */
#include "platform/posix/system_processes.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace korvanta::posix {
namespace {

// Turns an errno-style code into the system's message text; posix_spawn returns its error as a
// value instead of setting errno.
std::string system_text(int error) { return std::generic_category().message(error); }

// Owns a posix_spawn file-actions object so that it is destroyed on every return path.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Builds argv as the path, then the arguments, then a terminating null; argv points into the local
// strings, so they must outlive the spawn call. For "/bin/ls" with {"-l"}, argv is {"/bin/ls",
// "-l", nullptr}.
Result<pid_t> start(const std::string& path, const std::vector<std::string>& arguments,
                    posix_spawn_file_actions_t* actions) {
  std::vector<std::string> strings{path};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Null attributes keep the default spawn attributes, and environ passes this process's
  // environment on unchanged.
  int error = posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), environ);
  if (error != 0) return fail(system_text(error));
  return pid;
}

// Waits for this one child only; interrupted waits are resumed.
os::ExitStatus wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A wait failure other than an interruption gives a non-signalled code of -1, which success()
    // reports as failure.
    if (errno != EINTR) return os::ExitStatus{false, -1};
  }
  // A child ended by signal 9 yields signalled with code 9, and a normal exit with status 3 yields
  // code 3.
  if (WIFSIGNALED(status)) return os::ExitStatus{true, WTERMSIG(status)};
  return os::ExitStatus{false, WEXITSTATUS(status)};
}

}  // namespace

Result<os::ExitStatus> SystemProcesses::run(const std::string& path, const std::vector<std::string>& arguments) {
  auto pid = start(path, arguments, nullptr);
  RETURN_IF_FAILED(pid);
  return wait_for(*pid);
}

Result<os::CapturedRun> SystemProcesses::run_capturing_output(const std::string& path,
                                                              const std::vector<std::string>& arguments) {
  int ends[2];
  // O_CLOEXEC keeps both pipe ends out of children that should not have them; the dup2 action
  // gives this child its standard output as a fresh descriptor without the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) return fail(system_text(errno));
  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), ends[1], STDOUT_FILENO);
  auto pid = start(path, arguments, actions.get());
  // The parent closes its write end right after spawning, whether or not the spawn worked; while
  // any write end stays open the read loop below would never see end of file.
  close(ends[1]);
  if (!pid) {
    close(ends[0]);
    return fail(pid.error());
  }
  os::CapturedRun result;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(ends[0], buffer, sizeof buffer);
    // An interrupted read is retried; end of file or any other read error ends the drain.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Reading goes on past the cap so the child never blocks on a full pipe; once 64 KiB are kept,
    // room is zero and later chunks are dropped.
    std::size_t room = os::kMaxCapturedOutput - result.output.size();
    result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  close(ends[0]);
  // The child is reaped only after its output has been drained.
  result.status = wait_for(*pid);
  return result;
}

Result<std::int32_t> SystemProcesses::spawn_detached(const std::string& path,
                                                     const std::vector<std::string>& arguments) {
  auto pid = start(path, arguments, nullptr);
  RETURN_IF_FAILED(pid);
  // Without a reaper the child would linger as a zombie once it ends; nothing else waits for it.
  threads_->spawn("korvanta-reaper", [child = *pid] { wait_for(child); });
  return *pid;
}

// Reads the /proc/self/exe link, which names the running executable; on failure it returns the
// filesystem error's message.
Result<std::string> SystemProcesses::own_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return path.string();
}

}  // namespace korvanta::posix
