#include "lib.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/http_client.h"
#include "platform/sim/sim_time.h"
#include "shell/headless_shell.h"
#include "util/log.h"

namespace korvanta {
namespace {

bool is_dev_null(int fd) {
  struct stat a {}, b {};
  return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev && S_ISCHR(a.st_mode);
}

// In a child process: start-up with the standard descriptors closed reopens them on /dev/null,
// and a write to a closed pipe fails instead of ending the process.
TEST(PrepareProcess, ClosedStandardDescriptorsGoToDevNullAndSigpipeIsIgnored) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(0);
    close(1);
    close(2);
    prepare_process();
    if (!is_dev_null(0) || !is_dev_null(1) || !is_dev_null(2)) _exit(2);
    if (write(1, "x", 1) != 1) _exit(3);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) _exit(4);
    close(pipe_fds[0]);
    if (write(pipe_fds[1], "x", 1) != -1 || errno != EPIPE) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PrepareProcess, OpenDescriptorsAreLeftAlone) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) _exit(4);
    dup2(pipe_fds[1], 1);
    close(2);
    prepare_process();
    if (is_dev_null(1) || !is_dev_null(2)) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The first set-up either listens on port 3025 and answers /health, or (when another copy of the
// program holds the port) logs the system's reason; either way a second set-up on the same machine
// cannot bind, logs why and finishes all the same.
TEST(SetupApp, StartsTheMcpServerAndASecondCopyCannotBind) {
  const std::string listening = "korvanta_lib::mcp::server: MCP server listening on http://127.0.0.1:3025";
  const std::string in_use =
      "korvanta_lib::mcp::server: Failed to bind MCP server on 127.0.0.1:3025: Address already in use";
  Process copies[2];
  std::vector<std::string> lines[2];
  for (int copy = 0; copy < 2; ++copy) {
    copies[copy].state = std::make_shared<AppState>(Workspace{});
    log::ScopedCapture capture;
    sim::SimClock clock;
    shell::HeadlessShell shell(clock);
    EXPECT_EQ(shell.run([&](shell::Shell& s) { setup_app(s, copies[copy]); }), 0);
    lines[copy] = capture.texts("korvanta_lib::mcp::server");
  }
  EXPECT_EQ(lines[1], std::vector<std::string>{in_use});
  EXPECT_EQ(copies[1].mcp_server, nullptr);
  ASSERT_EQ(lines[0].size(), 1u);
  if (lines[0][0] == listening) {
    ASSERT_NE(copies[0].mcp_server, nullptr);
    EXPECT_EQ(copies[0].mcp_server->port(), 3025);
    auto health = testing_support::http_send(3025, "GET", "/health");
    EXPECT_EQ(health.status, 200u);
    EXPECT_EQ(health.body, R"({"ok":true,"service":"korvanta-mcp"})");
  } else {
    EXPECT_EQ(lines[0][0], in_use);
    EXPECT_EQ(copies[0].mcp_server, nullptr);
  }
}

}  // namespace
}  // namespace korvanta
