/*
 * Runs SystemProcesses against real child processes, using small shell scripts written by
 * FakeTools, while SimThreads runs background work at once. The checks cover an exit code versus
 * death by a signal, a missing executable reported with the system's error text, output capture
 * cut at a fixed size, detached children that are reaped without touching SIGCHLD handling, and
 * the path of the running executable.
 */
#include "platform/posix/system_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/sim/sim_time.h"
#include "support/fake_tools.h"

namespace korvanta::posix {
namespace {

using testing_support::FakeTools;

// SimThreads runs each reaper at once, so a detached child that ends at once has been collected
// by the time spawn_detached returns.
class SystemProcessesTest : public ::testing::Test {
 protected:
  FakeTools tools;
  sim::SimThreads threads;
  SystemProcesses processes{threads};
};

TEST_F(SystemProcessesTest, RunReportsExitCodesSignalsAndStartFailures) {
  // The script exits with its first argument, unless that argument is kill; then it sends itself
  // SIGKILL, so that case reports true with signal number 9.
  const auto tool = tools.script("tool", "[ \"$1\" = kill ] && kill -9 $$\nexit \"$1\"").string();
  EXPECT_EQ(processes.run(tool, {"0"}), (os::ExitStatus{false, 0}));
  EXPECT_EQ(processes.run(tool, {"3"}), (os::ExitStatus{false, 3}));
  EXPECT_EQ(processes.run(tool, {"kill"}), (os::ExitStatus{true, 9}));
  // A path that cannot be started gives a failure carrying the system error text rather than an
  // exit status.
  EXPECT_EQ(processes.run((tools.path() / "missing").string(), {}), fail("No such file or directory"));
}

TEST_F(SystemProcessesTest, CapturesStandardOutputUpToTheLimit) {
  const auto id = tools.script("id", "echo 501; exit 2").string();
  auto ran = processes.run_capturing_output(id, {"-u"});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->output, "501\n");
  EXPECT_EQ(ran->status, (os::ExitStatus{false, 2}));

  // Writes 200000 bytes. Capture keeps only the first kMaxCapturedOutput of them, and the child's
  // status is still success.
  const auto chatty = tools.script("chatty", "head -c 200000 /dev/zero").string();
  ran = processes.run_capturing_output(chatty, {});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->output.size(), os::kMaxCapturedOutput);
  EXPECT_TRUE(ran->status.success());
}

TEST_F(SystemProcessesTest, ADetachedChildIsReapedAndOtherWaitsStillWork) {
  const auto helper = tools.script("helper", "echo \"$KORVANTA_PROBE\" > \"$(dirname \"$0\")/ran\"").string();
  ::setenv("KORVANTA_PROBE", "inherited", 1);
  auto pid = processes.spawn_detached(helper, {});
  ::unsetenv("KORVANTA_PROBE");
  ASSERT_TRUE(pid);
  EXPECT_EQ(tools.read("ran"), "inherited\n");
  // Collected already: no zombie is left for anyone to wait for.
  EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // SIGCHLD was left alone, so waiting for another child still gives its status.
  struct sigaction current {};
  ::sigaction(SIGCHLD, nullptr, &current);
  // If SIGCHLD were ignored, the system would reap children itself, and the run below could not
  // get an exit status.
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  EXPECT_EQ(processes.run(tools.script("three", "exit 3").string(), {}), (os::ExitStatus{false, 3}));

  EXPECT_EQ(processes.spawn_detached((tools.path() / "missing").string(), {}), fail("No such file or directory"));
}

TEST_F(SystemProcessesTest, OwnExecutableIsTheRunningProgram) {
  auto executable = processes.own_executable();
  ASSERT_TRUE(executable);
  // The tests run inside the korvanta_tests binary, so that is the program found.
  EXPECT_EQ(std::filesystem::path(*executable).filename(), "korvanta_tests");
}

}  // namespace
}  // namespace korvanta::posix
