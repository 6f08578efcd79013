/*
 * Tests the start-up step that ends any stale menu helper belonging to the current user and then
 * starts the helper from the app bundle. Each test runs with an installed platform whose process
 * calls pass through TimedProcesses. That wrapper stamps every start with the simulated clock's
 * time in milliseconds, so the tests can check both the pkill-then-helper order and the delay
 * between them. Two tests route the calls to real child processes running fake shell scripts. In
 * those, exit statuses, inherited environment, reaping and spawn errors come from the operating
 * system rather than the simulation.
 */
#include "startup/menu_helper_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "platform/posix/system_processes.h"
#include "platform/sim/sim_desktop.h"
#include "support/fake_tools.h"
#include "support/log_capture.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::FakeTools;
using testing_support::LogCapture;

// Passes every start to `inner` and notes the virtual time it happened at; answers a scripted path
// for the running executable.
class TimedProcesses final : public os::Processes {
 public:
  TimedProcesses(os::Processes& inner, sim::SimClock& clock) : inner_(&inner), clock_(&clock) {}
  // Swaps the implementation that calls are forwarded to, while starts are still recorded against
  // the simulated clock.
  void run_through(os::Processes& inner) { inner_ = &inner; }
  // Left empty, this makes own_executable fail, which the last test uses to make the launcher stop
  // before ending or starting anything.
  std::optional<std::string> executable;
  std::vector<std::string> starts;  // "<ms> <path> <arguments...>"

  Result<os::ExitStatus> run(const std::string& path, const std::vector<std::string>& arguments) override {
    note(path, arguments);
    return inner_->run(path, arguments);
  }
  Result<os::CapturedRun> run_capturing_output(const std::string& path,
                                               const std::vector<std::string>& arguments) override {
    note(path, arguments);
    return inner_->run_capturing_output(path, arguments);
  }
  Result<std::int32_t> spawn_detached(const std::string& path, const std::vector<std::string>& arguments) override {
    note(path, arguments);
    return inner_->spawn_detached(path, arguments);
  }
  Result<std::string> own_executable() override {
    if (!executable) return fail("No such file or directory");
    return *executable;
  }

 private:
  void note(const std::string& path, const std::vector<std::string>& arguments) {
    // The elapsed time is truncated to whole milliseconds, so a start 400 ms into the run is
    // recorded as "400 <path> ...".
    std::string line = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock_->elapsed()).count()) +
                       " " + path;
    for (const std::string& argument : arguments) line += " " + argument;
    starts.push_back(line);
  }
  os::Processes* inner_;
  sim::SimClock* clock_;
};

class LauncherTest : public ::testing::Test {
 protected:
  // The platform is installed in the body rather than the initialiser list because it points at
  // timed, which must already be built; timed in turn needs desktop, so the member order matters.
  LauncherTest() {
    os::Platform primitives = desktop.platform();
    primitives.processes = &timed;
    use.emplace(primitives);
    // The helper is expected beside this path in the same MacOS folder, as helper() spells out;
    // that is the path the launcher reports when the helper is missing.
    timed.executable = (macos() / "Korvanta").string();
  }

  fs::path macos() const { return tools.path() / "Korvanta.app" / "Contents" / "MacOS"; }
  fs::path helper() const { return macos() / "KorvantaMenu"; }
  std::string pkill() const { return (tools.path() / "pkill").string(); }

  FakeTools tools;
  sim::SimDesktop desktop;
  TimedProcesses timed{desktop.apps, desktop.clock};
  // Real child processes, for tests that put fake scripts in place of pkill and the helper.
  posix::SystemProcesses real{desktop.threads};
  // Declared after timed and real so the scoped platform is torn down before the objects it refers
  // to.
  std::optional<os::ScopedPlatform> use;
  Workers workers;
};

TEST_F(LauncherTest, EndsThisUsersStaleHelperThenStartsTheNewOne400msLater) {
  tools.script(helper(), "exit 0");
  // The user id set here becomes the -U argument, so pkill only targets this user's processes.
  desktop.users.set_user_id(502);
  LogCapture log;

  launch_menu_helper(workers, pkill());

  EXPECT_EQ(timed.starts, (std::vector<std::string>{"0 " + pkill() + " -U 502 -x KorvantaMenu",
                                                    "400 " + helper().string()}));
  // The pid in the log is the one the simulated apps return for the detached spawn.
  EXPECT_EQ(log.take(), "info korvanta_lib::tray_http: spawned KorvantaMenu helper pid=30000\n");
}

// The program stopping during the 400 ms wait ends the wait there, and no helper is started.
TEST_F(LauncherTest, StoppingDuringTheWaitStartsNoHelper) {
  tools.script(helper(), "exit 0");
  // Fires during the 400 ms wait, so the launcher has to notice the stop request before the wait
  // runs out.
  desktop.clock.at(150ms, [this] { workers.request_stop(); });
  LogCapture log;

  launch_menu_helper(workers, pkill());

  // With no user id set, the simulated users report 501, which is what appears after -U.
  EXPECT_EQ(timed.starts, std::vector<std::string>{"0 " + pkill() + " -U 501 -x KorvantaMenu"});
  EXPECT_EQ(desktop.clock.elapsed(), 150ms);
  EXPECT_EQ(log.take(), "");
}

TEST_F(LauncherTest, GoesOnWhenPkillFails) {
  tools.script(helper(), "exit 0");
  // A failed pkill is expected when no old helper exists, so the helper must still start at 400
  // ms.
  desktop.apps.set_exit_status(pkill(), {false, 1});  // found no process
  launch_menu_helper(workers, pkill());
  ASSERT_EQ(timed.starts.size(), 2u);
  EXPECT_EQ(timed.starts[1], "400 " + helper().string());
}

TEST_F(LauncherTest, TheRealHelperInheritsTheEnvironmentAndIsReaped) {
  // SimThreads runs the start thread and the reaper at once, so everything has happened when the
  // launcher returns.
  timed.run_through(real);
  // The fake pkill records its arguments and exits 1, so this run also goes through the
  // failed-pkill path.
  tools.script("pkill", "echo \"$@\" > \"" + (tools.path() / "pkill-ran").string() + "\"; exit 1");
  tools.script(helper(), "echo \"$KORVANTA_CAPTURE_MODE $$\" > \"" + (tools.path() / "helper-ran").string() + "\"");
  ::setenv("KORVANTA_CAPTURE_MODE", "1", 1);
  LogCapture log;

  launch_menu_helper(workers, pkill());
  ::unsetenv("KORVANTA_CAPTURE_MODE");

  EXPECT_EQ(tools.read("pkill-ran"), "-U 501 -x KorvantaMenu\n");
  const std::string ran = tools.read("helper-ran");
  ASSERT_TRUE(ran.starts_with("1 ")) << ran;
  // The file holds "1 <pid>\n"; dropping the first two characters and the newline leaves the pid,
  // for example "1 4242\n" (size 7) gives substr(2, 4) = "4242".
  const std::string pid = ran.substr(2, ran.size() - 3);
  EXPECT_EQ(log.take(), "info korvanta_lib::tray_http: spawned KorvantaMenu helper pid=" + pid + "\n");
  // Even with real processes, the wait runs on the simulated clock and advances it by exactly the
  // start delay.
  EXPECT_EQ(desktop.clock.elapsed(), kMenuHelperStartDelay);
  EXPECT_FALSE(fs::exists("/proc/" + pid));  // ended and collected
}

TEST_F(LauncherTest, AHelperThatCannotStartIsLogged) {
  timed.run_through(real);
  tools.script("pkill", "exit 0");
  tools.script(helper(), "exit 0");
  ::chmod(helper().c_str(), 0644);
  LogCapture log;

  launch_menu_helper(workers, pkill());

  EXPECT_EQ(log.take(), "error korvanta_lib::tray_http: failed to spawn KorvantaMenu error=\"Permission denied\" path=" +
                            helper().string() + "\n");
}

TEST_F(LauncherTest, WithoutAHelperOrAnExecutablePathNothingIsEndedOrStarted) {
  {
    LogCapture log;
    launch_menu_helper(workers, pkill());
    EXPECT_EQ(log.take(), "error korvanta_lib::tray_http: KorvantaMenu helper missing from bundle path=" +
                              helper().string() + "\n");
  }
  timed.executable.reset();
  LogCapture log;
  launch_menu_helper(workers, pkill());
  EXPECT_EQ(log.take(), "warning korvanta_lib::tray_http: cannot resolve current_exe for KorvantaMenu\n");
  // This covers both calls: neither a missing helper nor an unresolvable executable leads to a
  // pkill run or a wait.
  EXPECT_TRUE(timed.starts.empty());
  EXPECT_EQ(desktop.clock.elapsed(), 0ns);
}

}  // namespace
}  // namespace korvanta
