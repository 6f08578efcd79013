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
#include "support/test_process.h"
#include "support/workspace_builder.h"
#include "workspace_ops/operation_table.h"

namespace korvanta {
namespace {

// Sets the installed process owner up on a headless shell, on `layout`, keeping it to itself.
void set_up_headless(Process& process, Workspace layout) {
  testing_support::keep_process_to_itself(process);
  process.create_state(std::move(layout));
  process.shell = std::make_unique<shell::HeadlessShell>(process.clock, shell::build_app_context());
  process.shell->run([&process](shell::Shell& s) { setup_app(s, process); });
}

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
  process->desktop.taps.set_listen_access(os::ListenAccess::denied);
  set_up_headless(*process, Workspace{});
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

// The same process owner, with a layout whose rehydration waits for a window that the demo
// desktop's clipboard tool (running, windowless) never shows. The quit comes while a tool call's
// rehydration holds the workspace: the rehydration stops waiting, its answer says so and still goes
// out before the process owner is gone, and workspace.json is not written. Before, the owner's
// teardown waited the whole 15 s and the answer was the finished rehydration.
TEST(ProcessShutdown, AQuitEndsARehydrationUnderWayAndItsAnswerGoesOut) {
  testing_support::TempHome home;
  ASSERT_TRUE(save_prefs(Prefs{.onboarding_completed = true, .launch_at_login = false}));
  std::optional<Process> process(std::in_place);
  ASSERT_TRUE(install_platform(*process, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"));
  Workspace layout;
  using testing_support::assigned;
  layout.screens = {testing_support::screen_of(
      "main", {testing_support::layer_of("l", {testing_support::section_at(
                                                  "A", 0, 0, 100, 100, 1, {assigned("c", "com.example.clipboard", 505, 7)})})})};
  set_up_headless(*process, layout);
  ASSERT_NE(process->mcp_server, nullptr);

  std::optional<testing_support::Reply> answer;
  std::thread client([&, port = process->mcp_server->port()] {
    answer = testing_support::http_send(
        port, "POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"rehydrate_workspace"}})",
        {{"Content-Type", "application/json"}});
  });
  // The rehydration holds the write lock from here until its window wait ends.
  while (process->state->workspace->try_write().owns_lock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  process->quit(0);
  EXPECT_EQ(static_cast<shell::HeadlessShell&>(*process->shell).exit_code(), 0);
  process.reset();
  client.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->body.find(R"("isError":true)"), std::string::npos) << answer->body;
  EXPECT_NE(answer->body.find(kProgramStopping), std::string::npos) << answer->body;
  EXPECT_FALSE(std::filesystem::exists(home.app_data() / "workspace.json"));
}

}  // namespace
}  // namespace korvanta
