// The whole system as a user starts it, under a virtual X server with a session bus of its own, in
// process and network namespaces of its own (so the launcher's stale-helper kill reaches only this
// run's processes and the fixed ports are free): Korvanta from its bundle on the demo desktop with
// a fresh HOME. Its servers answer, it starts KorvantaMenu beside it, and when Korvanta is killed
// the helper notices at its next health poll and quits by itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/http_client.h"
#include "support/ports.h"
#include "support/temp_home.h"

extern char** environ;

namespace korvanta {
namespace {

using testing_support::port_free;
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

// Waits for a process that may not be this test's to reap: the program reaps its helper itself when
// the helper ends first. True once it is gone; false when the guard runs out first.
bool await_gone(pid_t pid) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return errno == ESRCH;
  pollfd ended{handle, POLLIN, 0};
  const bool gone = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) == 1;
  ::close(handle);
  if (gone) ::waitpid(pid, nullptr, WNOHANG);  // reaped here when it was handed to this test
  return gone;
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

  // Waits until the output holds `count` complete lines that each hold every one of `parts`; false
  // when the output ends, or the guard runs out, first.
  bool await_lines(const std::vector<std::string>& parts, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (;;) {
      if (count_lines(parts) >= count) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_more(static_cast<int>(left.count()))) return false;
    }
  }

  // Waits for the program to end by itself and reaps it; its wait status, or none when the guard
  // runs out first (it is then killed at the end of the test).
  std::optional<int> await_end() {
    if (pid_ <= 0) return std::nullopt;
    auto status = await_exit(pid_);
    if (status) pid_ = -1;
    return status;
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

  std::size_t count_lines(const std::vector<std::string>& parts) const {
    std::size_t count = 0;
    for (std::size_t from = 0, end; (end = seen_.find('\n', from)) != std::string::npos; from = end + 1) {
      const std::string_view line(seen_.data() + from, end - from);
      count += std::ranges::all_of(parts, [&](const std::string& part) { return line.find(part) != std::string::npos; });
    }
    return count;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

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

// --- A quit while work is under way ---

// One display, an application that runs but never shows a window and one that never finishes
// starting.
constexpr const char* kHoldingDesktop = R"({
  "screens": [{"name": "Main", "frame": {"x": 0, "y": 0, "width": 1920, "height": 1080}}],
  "applications": [{"pid": 505, "bundle_id": "com.example.clipboard", "name": "Clipboard",
                    "activation_policy": "accessory"}],
  "installed_bundles": [{"bundle_id": "com.example.stuck", "name": "Stuck", "polls_to_start": 1000000}]
})";

// A layout whose rehydration the desktop above holds for over half a minute, under the workspace
// write lock: two windows of the application without windows (the whole 15 s window wait each),
// then one of the application that never starts (5 s more).
constexpr const char* kHeldLayout = R"({"id": "w", "name": "Held", "screens": [{"id": "main", "name": "Main",
  "display_index": 0, "x": 0, "y": 0, "width": 1920, "height": 1080, "active_layer": 0,
  "layers": [{"id": "l0", "name": "Layer 1", "index": 0, "sections": [{"id": "a", "name": "A", "shortcut_key": 1,
    "x": 0, "y": 0, "width": 1920, "height": 1080, "apps": [
      {"id": "c1", "bundle_id": "com.example.clipboard", "name": "Clipboard", "cg_window_id": 7001, "shortcut_key": 1},
      {"id": "c2", "bundle_id": "com.example.clipboard", "name": "Clipboard", "cg_window_id": 7002, "shortcut_key": 2},
      {"id": "s1", "bundle_id": "com.example.stuck", "name": "Stuck", "cg_window_id": 7003, "shortcut_key": 3}]}]}]}]})";

std::string tool_call(const std::string& name, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
         arguments + "}}";
}

// A request sent on a thread of its own; its answer, or none when the connection closed first.
class Pending {
 public:
  Pending(std::uint16_t port, std::string path, std::string body = "")
      : thread_([this, port, path = std::move(path), body = std::move(body)] {
          try {
            answer_ = testing_support::http_send(port, "POST", path, body, {{"Content-Type", "application/json"}});
          } catch (const std::exception&) {
          }
        }) {}
  ~Pending() {
    if (thread_.joinable()) thread_.join();
  }
  // The answer once the request has ended.
  const std::optional<testing_support::Reply>& answer() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }

 private:
  std::optional<testing_support::Reply> answer_;
  std::thread thread_;
};

// The program quits (through the menu's route, or on SIGTERM) while a rehydration holds the
// workspace, alone or with a reset or 64 tool calls waiting behind it. Whichever way it quits, it
// ends while that work is still held: the rehydration never finishes (no answer, or "the program is
// stopping"), nothing waiting behind it runs, and workspace.json is as it was (the rehydration
// saves when it finishes; so would the reset and the renames). Before, the route's quit waited for
// all of it, over half a minute. The menu-bar helper still follows at its next health poll.
TEST(FullRun, AQuitEndsTheProgramWhileItsWorkIsStillHeld) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Row {
    const char* work;
    // Sends the work that waits behind the rehydration and waits until the program has it.
    std::function<std::vector<std::unique_ptr<Pending>>(RunningProgram&)> queue;
    const char* answer_owed;  // what a request of that work may answer, when it answers
  };
  const std::vector<Row> rows = {
      {"a rehydration", [](RunningProgram&) { return std::vector<std::unique_ptr<Pending>>{}; }, ""},
      {"a reset behind it",
       [](RunningProgram& program) {
         std::vector<std::unique_ptr<Pending>> queued;
         queued.push_back(std::make_unique<Pending>(3026, "/tray/reset-workspace"));
         EXPECT_TRUE(program.await_lines({"started processing request", "uri=/tray/reset-workspace"}, 1));
         return queued;
       },
       "error"},
      {"64 tool calls behind it",
       [](RunningProgram& program) {
         std::vector<std::unique_ptr<Pending>> queued;
         for (int i = 0; i < 64; ++i) {
           const std::string rename = R"({"screen_id":"main","layer_index":0,"name":"Renamed )" + std::to_string(i) + R"("})";
           queued.push_back(std::make_unique<Pending>(3025, "/mcp", tool_call("rename_layer", rename)));
         }
         EXPECT_TRUE(program.await_lines({"started processing request", "uri=/mcp"}, 65));
         return queued;
       },
       "the program is stopping"},
  };
  for (const bool by_signal : {false, true}) {
    for (const Row& row : rows) {
      const std::string what = std::string(row.work) + (by_signal ? ", SIGTERM" : ", the tray's quit");
      TempHome home;
      std::filesystem::create_directories(home.app_data());
      std::ofstream(home.path() / "desktop.json") << kHoldingDesktop;
      std::ofstream(home.app_data() / "workspace.json") << kHeldLayout;
      std::ofstream(home.app_data() / "prefs.json") << R"({"onboarding_completed": true, "launch_at_login": false})";
      std::vector<std::string> environment = program_environment(home.path().string());
      environment.push_back("KORVANTA_DESKTOP_FIXTURE=" + (home.path() / "desktop.json").string());
      environment.push_back("SPDLOG_LEVEL=korvanta=info,korvanta_lib::workspace_ops=debug,http_request_log=debug");
      RunningProgram program(KORVANTA_BUNDLE_PROGRAM, environment);
      ASSERT_GT(program.pid(), 0);
      ASSERT_TRUE(program.await_line({"tray control listening"}).has_value()) << what << "\n" << program.output();
      const auto spawned = program.await_line({"spawned KorvantaMenu helper pid="});
      ASSERT_TRUE(spawned.has_value()) << what << "\n" << program.output();
      const pid_t helper = static_cast<pid_t>(std::stol(spawned->line.substr(spawned->line.rfind('=') + 1)));
      const std::string layout = testing_support::read_whole_file(home.app_data() / "workspace.json");

      Pending rehydration(3025, "/mcp", tool_call("rehydrate_workspace", "{}"));
      ASSERT_TRUE(program.await_lines({"operation running", "name=rehydrate_workspace"}, 1)) << what << "\n" << program.output();
      std::vector<std::unique_ptr<Pending>> queued = row.queue(program);

      if (by_signal) {
        ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
      } else {
        EXPECT_EQ(testing_support::http_send(3026, "POST", "/tray/quit").body, "ok") << what;
      }
      const auto ended = program.await_end();
      ASSERT_TRUE(ended.has_value()) << what << ": the program did not end";
      EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == (by_signal ? 128 + SIGTERM : 0)) << what << ": status "
                                                                                                << *ended;

      if (const auto& answer = rehydration.answer()) {
        EXPECT_NE(answer->body.find(R"("isError":true)"), std::string::npos) << what << ": " << answer->body;
        EXPECT_NE(answer->body.find("the program is stopping"), std::string::npos) << what << ": " << answer->body;
      }
      for (auto& request : queued) {
        if (const auto& answer = request->answer()) {
          EXPECT_NE(answer->body.find(row.answer_owed), std::string::npos) << what << ": " << answer->body;
        }
      }
      EXPECT_EQ(testing_support::read_whole_file(home.app_data() / "workspace.json"), layout) << what;
      EXPECT_TRUE(await_gone(helper)) << what << ": KorvantaMenu did not quit";
    }
  }
}

}  // namespace
}  // namespace korvanta
