// The whole system as a user starts it, under a virtual X server with a session bus of its own, in
// process and network namespaces of its own (so the launcher's stale-helper kill reaches only this
// run's processes and the fixed ports are free): Korvanta from its bundle on the demo desktop with
// a fresh HOME. Its servers answer, it starts KorvantaMenu beside it, and when Korvanta is killed
// the helper notices at its next health poll and quits by itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/temp_home.h"

extern char** environ;

namespace korvanta {
namespace {

using testing_support::TempHome;

// Every wait here is for an event (a line of output, a process's end); this only bounds it, so a
// program that never says what is awaited fails the test instead of hanging it.
constexpr std::chrono::seconds kGuard{60};

// The test's environment with HOME replaced and colour off; the program's own filter applies.
std::vector<std::string> program_environment(const std::string& home) {
  std::vector<std::string> environment{"HOME=" + home, "NO_COLOR=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "HOME" || name == "NO_COLOR" || name == "SPDLOG_LEVEL" || name == "KORVANTA_DESKTOP_FIXTURE") {
      continue;
    }
    environment.push_back(text);
  }
  return environment;
}

// The program with its standard output (and so its helper's) on a pipe that the test reads line by
// line. Killed and reaped at the end of the test if still running.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::vector<std::string>& environment) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~RunningProgram() {
    kill_and_reap();
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return seen_; }

  // The first complete line of output that holds one of `texts`, with the index of the text it
  // holds; none when the output ends, or the guard runs out, first.
  struct Found {
    std::size_t which = 0;
    std::string line;
  };
  std::optional<Found> await_line(const std::vector<std::string>& texts) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (std::size_t from = 0;;) {
      for (std::size_t end; (end = seen_.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = seen_.substr(from, end - from);
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (line.find(texts[i]) != std::string::npos) return Found{i, line};
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_more(static_cast<int>(left.count()))) return std::nullopt;
    }
  }

  void kill_and_reap() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // Waits for output; false when there is none within `budget_ms` or the pipe has ended.
  bool read_more(int budget_ms) {
    pollfd end{out_, POLLIN, 0};
    if (::poll(&end, 1, budget_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

// Waits for a process that this test reaps (a child, or an orphan handed to this test as the
// subreaper) to end; its wait status, or none when the guard runs out.
std::optional<int> await_exit(pid_t pid) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return std::nullopt;
  pollfd ended{handle, POLLIN, 0};
  const bool done = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) == 1;
  ::close(handle);
  if (!done) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
  return status;
}

// True when this test can listen on the port itself: nothing, the helper included, holds it.
bool port_free(std::uint16_t port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const int on = 1;
  ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return bound;
}

struct Server {
  const char* name;
  std::uint16_t port;
  std::string listening;     // the start line when it binds
  const char* probe_method;  // a request that it answers with 200
  const char* probe_path;
};

TEST(FullRun, TheProgramStartsItsServersAndHelperAndTheHelperQuitsWhenTheProgramIsKilled) {
  // Orphans of the program (its helper, once the program is killed) are handed to this test.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempHome home;
  RunningProgram program(KORVANTA_BUNDLE_PROGRAM, program_environment(home.path().string()));
  ASSERT_GT(program.pid(), 0);

  const std::vector<Server> servers = {
      {"MCP", 3025, "info korvanta_lib::mcp::server: MCP server listening on http://127.0.0.1:3025", "GET", "/health"},
      {"tray", 3026, "info korvanta_lib::tray_http: tray control listening on http://127.0.0.1:3026", "GET",
       "/tray/status"},
  };
  for (const Server& server : servers) {
    ASSERT_TRUE(program.await_line({server.listening}).has_value()) << server.name << " is not listening; output:\n"
                                                                    << program.output();
    auto answer = testing_support::http_send(server.port, server.probe_method, server.probe_path);
    EXPECT_EQ(answer.status, 200u) << server.name;
  }

  const auto spawned = program.await_line({"info korvanta_lib::tray_http: spawned KorvantaMenu helper pid="});
  ASSERT_TRUE(spawned.has_value()) << program.output();
  const pid_t helper = static_cast<pid_t>(std::stol(spawned->line.substr(spawned->line.rfind('=') + 1)));
  ASSERT_GT(helper, 0);
  EXPECT_EQ(::kill(helper, 0), 0) << "the helper is not running";

  program.kill_and_reap();
  // The helper still runs, and holds none of the program's sockets.
  for (const Server& server : servers) EXPECT_TRUE(port_free(server.port)) << "port " << server.port << " still held";
  const auto helper_status = await_exit(helper);
  ASSERT_TRUE(helper_status.has_value()) << "KorvantaMenu did not quit after Korvanta was killed";
  EXPECT_TRUE(WIFEXITED(*helper_status)) << "ended by signal " << WTERMSIG(*helper_status);
  if (WIFEXITED(*helper_status)) {
    EXPECT_EQ(WEXITSTATUS(*helper_status), 0);
  }
}

}  // namespace
}  // namespace korvanta
