// A client nobody here wrote: the MCP SDK's Client with its Streamable HTTP transport, run by Node
// against an MCP server in this process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "mcp/recording_operations.h"
#include "mcp/server.h"
#include "mcp/tools.h"

extern char** environ;

namespace korvanta::mcp {
namespace {

using nlohmann::json;

struct Outcome {
  int exit_code = -1;
  std::string output;
};

// Runs a program found on PATH with an argument vector and collects its standard output.
Outcome run_program(const std::vector<std::string>& argv) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
  close(pipe_ends[0]);
  if (spawned != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(McpRealClient, ConnectsListsToolsAndCallsTwo) {
  const std::filesystem::path client_dir = KORVANTA_SOURCE_DIR "/tests/mcp_client";
  if (!std::filesystem::exists(client_dir / "node_modules/@modelcontextprotocol/sdk")) {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || std::string(ci) != "true") GTEST_SKIP() << "run scripts/install-deps for the MCP client";
    FAIL() << "the MCP client's packages are not installed";
  }
  Guarded<Workspace> workspace;
  testing::RecordingOperations recorder(workspace);
  http::Runtime runtime(2);
  auto server = start_mcp_server(runtime, "127.0.0.1:0", [&](const std::string& name, const json& arguments) {
    return call_tool(name, arguments, workspace, recorder.table);
  });
  ASSERT_NE(server, nullptr);

  const Outcome outcome = run_program(
      {"node", (client_dir / "client.mjs").string(), "http://127.0.0.1:" + std::to_string(server->port()) + "/mcp"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const json seen = json::parse(outcome.output);
  EXPECT_EQ(seen["server"], json::parse(R"({"name":"korvanta","version":"0.1.0"})"));
  std::vector<std::string> names(mcp_tool_names().begin(), mcp_tool_names().end());
  EXPECT_EQ(seen["tools"], json(names));
  EXPECT_EQ(seen["list_presets"]["isError"], false);
  EXPECT_EQ(seen["list_presets"]["structuredContent"], json::parse(R"({"op":"list_presets"})"));
  EXPECT_EQ(seen["get_workspace_state"]["structuredContent"], json::parse(R"({"op":"get_workspace_state"})"));
}

}  // namespace
}  // namespace korvanta::mcp
