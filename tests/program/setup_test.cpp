#include "program/setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/os/platform.h"
#include "state/prefs.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"
#include "support/fake_tools.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/threads.h"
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

// Set-up on a simulated desktop with a headless shell: the program's bundle is a folder of fake
// files (the helper is recorded, never run), HOME is a fresh folder, threads are recorded and run
// when the test says, and the MCP server binds a free port. Each test scripts the preferences and
// the desktop, then runs set-up once.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    tools.script("Korvanta.app/Contents/MacOS/KorvantaMenu", "exit 0");
    process.desktop.apps.set_own_executable(executable().string());
    process.create_state(Workspace{});
    process.mcp_address = "127.0.0.1:0";
    process.tray_address = "127.0.0.1:0";
    // Two displays side by side.
    process.desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, ""},
                                 {{1920, 0, 1280, 1080}, {1920, 0, 1280, 1080}, ""}});
  }

  // The overlay windows, each "<label> hidden" or "<label> visible".
  std::vector<std::string> overlay_windows() const {
    std::vector<std::string> windows;
    for (const char* label : {"overlay-0", "overlay-1"}) {
      if (auto window = shell.window(label)) windows.push_back(label + std::string(window->visible ? " visible" : " hidden"));
    }
    return windows;
  }

  std::filesystem::path executable() const { return tools.path() / "Korvanta.app/Contents/MacOS/Korvanta"; }
  std::filesystem::path agent_file() const { return home.path() / "Library/LaunchAgents/app.korvanta.desktop.plist"; }

  // Runs set-up, then the helper's start thread; answers the log.
  std::string run_setup() {
    testing_support::LogCapture capture;
    EXPECT_EQ(shell.run([this](shell::Shell& s) { setup_app(s, process); }), 0);
    EXPECT_TRUE(threads.run("korvanta-menu-helper"));
    return capture.take();
  }

  testing_support::TempHome home;
  testing_support::FakeTools tools;
  testing_support::RecordingThreads threads;
  Process process;
  os::ScopedPlatform use{process.desktop.platform(process.desktop.clock, threads)};
  shell::HeadlessShell shell{process.desktop.clock, shell::build_app_context()};
};

constexpr const char* kOverlaysCreated =
    "info korvanta_lib::commands: overlay window created label=overlay-0 name=\"Display 1\" x=0 y=0 w=1920 h=1080\n"
    "info korvanta_lib::commands: overlay window created label=overlay-1 name=\"Display 2\" x=1920 y=0 w=1280 "
    "h=1080\n";

// A first run (no prefs.json): the program becomes an accessory, one hidden overlay window per
// display exists, the settings window is hidden, a stale helper is ended and a new one started,
// Cmd+Tab stays unarmed while the tap thread starts, the login item is left to the first-run
// worker, and the MCP server answers.
TEST_F(SetupTest, FirstRun) {
  EXPECT_EQ(run_setup(), std::string(kOverlaysCreated) +
                             "info korvanta_lib::platform::macos::event_tap: cmd+tab intercept armed armed=false\n"
                             "info korvanta_lib::mcp::server: MCP server listening on http://127.0.0.1:0\n"
                             "info korvanta_lib::tray_http: tray control listening on http://127.0.0.1:0\n"
                             "info korvanta_lib::tray_http: spawned KorvantaMenu helper pid=30000\n");
  EXPECT_EQ(process.desktop.own_app.journal(), std::vector<std::string>{"policy accessory"});
  EXPECT_EQ(overlay_windows(), (std::vector<std::string>{"overlay-0 hidden", "overlay-1 hidden"}));
  EXPECT_NE(std::find(shell.requests.begin(), shell.requests.end(), "hide settings"), shell.requests.end());
  EXPECT_EQ(threads.names(),
            (std::vector<std::string>{"korvanta-menu-helper", "korvanta-cgeventtap", "korvanta-first-run-arm"}));
  EXPECT_FALSE(process.event_tap.state.cmd_tab_armed);
  const std::string helper = (tools.path() / "Korvanta.app/Contents/MacOS/KorvantaMenu").string();
  const std::string uid = std::to_string(process.desktop.users.user_id());
  EXPECT_EQ(process.desktop.apps.process_calls(),
            (std::vector<std::vector<std::string>>{{"/usr/bin/pkill", "-U", uid, "-x", "KorvantaMenu"}, {helper}}));
  EXPECT_FALSE(std::filesystem::exists(agent_file()));
  ASSERT_NE(process.mcp_server, nullptr);
  EXPECT_EQ(testing_support::http_send(process.mcp_server->port(), "GET", "/health").status, 200u);
  ASSERT_NE(process.tray_server, nullptr);
  EXPECT_EQ(testing_support::http_send(process.tray_server->port(), "GET", "/tray/status").status, 200u);
}

// The first-run worker is the arm, then the login item: with a tap thread that never runs, the arm
// gives up on virtual time, says so, and leaves the interceptor unarmed and the login item alone.
TEST_F(SetupTest, FirstRunWorkerArmsOrSaysWhyNot) {
  run_setup();
  testing_support::LogCapture capture;
  ASSERT_TRUE(threads.run("korvanta-first-run-arm"));
  EXPECT_NE(capture.take().find("error korvanta_lib: silent first-run arm failed error=\"Cmd+Tab interceptor not "
                                "ready after first-run arm — relaunch Korvanta\"\n"),
            std::string::npos);
  EXPECT_FALSE(process.event_tap.state.cmd_tab_armed);
  EXPECT_FALSE(load_prefs().onboarding_completed);
  EXPECT_FALSE(std::filesystem::exists(agent_file()));
}

// Onboarding complete: the login item is refreshed for this bundle, and Cmd+Tab is armed and the
// tap woken before its thread starts.
TEST_F(SetupTest, OnboardingComplete) {
  ASSERT_TRUE(save_prefs(Prefs{.onboarding_completed = true}));
  EXPECT_EQ(run_setup(),
            std::string(kOverlaysCreated) +
                "info korvanta_lib::autostart: Korvanta launch-at-login plist updated (runs at next login) path=" +
                agent_file().string() +
                "\n"
                "info korvanta_lib::platform::macos::event_tap: cmd+tab intercept armed armed=true\n"
                "info korvanta_lib::platform::macos::event_tap: event tap status (kick) has_listen_access=true "
                "tap_running=false tap_enabled=false\n"
                "info korvanta_lib::mcp::server: MCP server listening on http://127.0.0.1:0\n"
                "info korvanta_lib::tray_http: tray control listening on http://127.0.0.1:0\n"
                "info korvanta_lib::tray_http: spawned KorvantaMenu helper pid=30000\n");
  EXPECT_EQ(threads.names(), (std::vector<std::string>{"korvanta-menu-helper", "korvanta-cgeventtap"}));
  EXPECT_TRUE(process.event_tap.state.cmd_tab_armed);
  EXPECT_TRUE(std::filesystem::exists(agent_file()));
}

// No display list: one warning, no overlay window, and the rest of set-up runs as always.
TEST_F(SetupTest, DisplayErrorIsOneWarning) {
  process.desktop.set_screens({});
  const std::string log = run_setup();
  EXPECT_TRUE(log.starts_with("warning korvanta_lib: prepare_overlay_windows failed error=\"NSScreen.screens is empty\"\n"
                              "info korvanta_lib::platform::macos::event_tap: cmd+tab intercept armed armed=false\n"))
      << log;
  EXPECT_EQ(overlay_windows(), std::vector<std::string>{});
  EXPECT_EQ(threads.names(),
            (std::vector<std::string>{"korvanta-menu-helper", "korvanta-cgeventtap", "korvanta-first-run-arm"}));
  EXPECT_NE(process.mcp_server, nullptr);
}

// The login item is refreshed only when onboarding is complete and the preferences ask for it; a
// refresh that fails is one warning, and set-up goes on.
TEST_F(SetupTest, LoginItemAtStart) {
  struct Case {
    const char* name;
    bool onboarding_completed;
    bool launch_at_login;
    bool in_bundle;
    std::string warning;  // none when ""
  };
  const std::vector<Case> cases = {
      {"onboarding complete", true, true, true, ""},
      {"login item off", true, false, true, ""},
      {"onboarding not complete", false, true, true, ""},
      {"outside a bundle", true, true, false,
       "korvanta_lib::autostart: failed to refresh launch-at-login agent error=\"Not running inside Korvanta.app — "
       "cannot register login item\""},
  };
  tools.script("build/KorvantaMenu", "exit 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path() / "Library");
    ASSERT_TRUE(save_prefs(Prefs{.onboarding_completed = c.onboarding_completed, .launch_at_login = c.launch_at_login}));
    process.desktop.apps.set_own_executable((c.in_bundle ? executable() : tools.path() / "build/Korvanta").string());
    if (process.mcp_server) process.mcp_server->close();
    log::ScopedCapture capture;
    EXPECT_EQ(shell.run([this](shell::Shell& s) { setup_app(s, process); }), 0);
    const bool refreshed = c.onboarding_completed && c.launch_at_login && c.in_bundle;
    EXPECT_EQ(std::filesystem::exists(agent_file()), refreshed);
    std::vector<std::string> warnings;
    for (const std::string& line : capture.texts("korvanta_lib::autostart")) {
      if (!line.starts_with("korvanta_lib::autostart: Korvanta launch-at-login plist updated")) warnings.push_back(line);
    }
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(load_prefs().launch_at_login, c.launch_at_login);
  }
}

// Without Accessibility: exactly one warning, without fields, and the rest of set-up runs as always.
TEST_F(SetupTest, AccessibilityNotTrustedIsOneWarning) {
  process.desktop.apps.set_trusted(false);
  const std::string log = run_setup();
  const std::string warning = std::string("\nwarning korvanta_lib: ") + kNotTrustedWarning + "\n";
  const std::size_t at = ("\n" + log).find(warning);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(("\n" + log).find("\nwarning", at + 1), std::string::npos) << log;
  EXPECT_NE(process.mcp_server, nullptr);
}

// Two copies on one machine: the first set-up's servers listen on free ports and answer; a second
// set-up on the same addresses cannot bind them, logs why and finishes all the same.
TEST(SetupApp, StartsBothServersAndASecondCopyCannotBind) {
  struct Server {
    const char* target;
    std::string Process::*address;
    std::shared_ptr<http::Server> Process::*server;
    std::string listening;  // before the address asked for
    std::string in_use;     // around the address asked for
    std::string in_use_end;
    const char* probe;
  };
  const std::vector<Server> servers = {
      {"korvanta_lib::mcp::server", &Process::mcp_address, &Process::mcp_server,
       "korvanta_lib::mcp::server: MCP server listening on http://",
       "korvanta_lib::mcp::server: Failed to bind MCP server on ", ": Address already in use", "/health"},
      {"korvanta_lib::tray_http", &Process::tray_address, &Process::tray_server,
       "korvanta_lib::tray_http: tray control listening on http://",
       "korvanta_lib::tray_http: tray HTTP bind failed on ", " error=\"Address already in use\"",
       "/tray/status"},
  };
  testing_support::TempHome home;
  std::optional<shell::HeadlessShell> shells[2];  // outlive the copies that reach them
  testing_support::RecordingThreads threads[2];
  Process copies[2];
  std::vector<std::string> lines[2][2];  // per copy, per server
  for (const Server& server : servers) copies[0].*server.address = "127.0.0.1:0";
  for (int copy = 0; copy < 2; ++copy) {
    os::ScopedPlatform use{copies[copy].desktop.platform(copies[copy].desktop.clock, threads[copy])};
    copies[copy].create_state(Workspace{});
    log::ScopedCapture capture;
    shells[copy].emplace(copies[copy].desktop.clock);
    EXPECT_EQ(shells[copy]->run([&](shell::Shell& s) { setup_app(s, copies[copy]); }), 0);
    for (std::size_t i = 0; i < servers.size(); ++i) {
      for (const std::string& line : capture.texts(servers[i].target)) {
        if (line.find("KorvantaMenu") == std::string::npos) lines[copy][i].push_back(line);
      }
      // The second copy takes the addresses the first one holds.
      if (copy == 0 && copies[0].*servers[i].server) {
        copies[1].*servers[i].address = "127.0.0.1:" + std::to_string((copies[0].*servers[i].server)->port());
      }
    }
  }
  // The first copy's desktop answers its servers.
  os::ScopedPlatform use{copies[0].desktop.platform(copies[0].desktop.clock, threads[0])};
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const Server& server = servers[i];
    SCOPED_TRACE(server.target);
    ASSERT_NE(copies[0].*server.server, nullptr);
    EXPECT_EQ(lines[0][i], std::vector<std::string>{server.listening + copies[0].*server.address});
    EXPECT_EQ(testing_support::http_send((copies[0].*server.server)->port(), "GET", server.probe).status, 200u);
    EXPECT_EQ(lines[1][i], std::vector<std::string>{server.in_use + copies[1].*server.address + server.in_use_end});
    EXPECT_EQ(copies[1].*server.server, nullptr);
  }
}

}  // namespace
}  // namespace korvanta
