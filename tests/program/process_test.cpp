#include "program/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "startup/first_run.h"
#include "program/setup.h"
#include "state/prefs.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

// The process owner on the real clock and real threads, set up on the demo desktop with a headless
// shell and free ports. Input Monitoring is never granted, so no tap ever runs and a first-run arm
// would spend its whole budget (3 s, 5 s, then a 5 s rebuild) waiting.
//
// The diagnostic route's arm is under way on the blocking pool when the process owner goes: the
// arm's waits end at once and the teardown does not outlive them. Before, the runtime's teardown
// waited for the arm, which ran all its budgets against the event tap already destroyed.
TEST(ProcessShutdown, AnArmUnderWayEndsWithTheProcess) {
  testing_support::TempHome home;
  ASSERT_TRUE(save_prefs(Prefs{.onboarding_completed = true, .launch_at_login = false}));
  testing_support::LogCapture log;
  std::optional<Process> process(std::in_place);
  ASSERT_TRUE(install_platform(*process, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"));
  // Child processes are the simulated desktop's: no helper is started for real.
  os::Platform primitives = os::platform();
  primitives.processes = &process->desktop.apps;
  process->installed_platform.reset();
  process->installed_platform.emplace(primitives);
  process->desktop.taps.set_listen_access(os::ListenAccess::denied);
  process->mcp_address = "127.0.0.1:0";
  process->tray_address = "127.0.0.1:0";
  process->state = std::make_shared<AppState>(Workspace{});
  process->shell = std::make_unique<shell::HeadlessShell>(process->clock, shell::build_app_context());
  process->shell->run([&](shell::Shell& s) { setup_app(s, *process); });
  ASSERT_NE(process->tray_server, nullptr);
  ASSERT_TRUE(process->event_tap.state.cmd_tab_armed);

  std::optional<testing_support::Reply> answer;
  std::thread client([&, port = process->tray_server->port()] {
    try {
      answer = testing_support::http_send(port, "POST", "/tray/e2e/finish-onboarding");
    } catch (const std::exception&) {
      // The connection closed with the process, before its answer went out.
    }
  });
  // The arm disarms first: from then on it waits for the tap.
  while (process->event_tap.state.cmd_tab_armed) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const auto begun = std::chrono::steady_clock::now();
  process.reset();
  const auto took = std::chrono::steady_clock::now() - begun;
  client.join();
  std::cout << "teardown with an arm under way: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms; answer: "
            << (answer ? answer->body : std::string("none")) << "\n";

  const std::string lines = log.take();
  for (const char* budget_ran_out :
       {"event tap not stable within budget", "hard-restart once", "event tap not rebuilt within budget"}) {
    EXPECT_EQ(lines.find(budget_ran_out), std::string::npos) << lines;
  }
  if (answer) {
    EXPECT_EQ(answer->body, std::string(R"({"error":")") + kArmStopped + R"(","ok":false})");
  }
}

}  // namespace
}  // namespace korvanta
