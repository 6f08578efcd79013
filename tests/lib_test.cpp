#include "lib.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "http/test_client.h"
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

// Port 3025 is held by the first set-up here (or by another copy of the program): the second
// set-up logs the system's reason and finishes all the same.
TEST(SetupApp, StartsTheMcpServerAndASecondCopyCannotBind) {
  auto state = std::make_shared<AppState>(Workspace{});
  bool first_listens = false;
  for (int copy = 0; copy < 2; ++copy) {
    log::ScopedCapture capture;
    shell::HeadlessShell shell;
    EXPECT_EQ(shell.run([&](shell::Shell& s) { setup_app(s, state); }), 0);
    const auto lines = capture.texts("korvanta_lib::mcp::server");
    if (copy == 0) {
      first_listens = lines == std::vector<std::string>{
                                   "korvanta_lib::mcp::server: MCP server listening on http://127.0.0.1:3025"};
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"korvanta_lib::mcp::server: Failed to bind MCP server on "
                                                "127.0.0.1:3025: Address already in use"});
    }
  }
  if (first_listens) {
    EXPECT_EQ(korvanta::testing::http_send(3025, "GET", "/health").status, 200u);
  }
}

}  // namespace
}  // namespace korvanta
