// A client nobody here wrote: the MCP SDK's Client with its Streamable HTTP transport, run by Node
// against an MCP server in this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/recording_operations.h"
#include "mcp/server.h"
#include "mcp/tools.h"
#include "support/run_program.h"

namespace korvanta::mcp {
namespace {

using nlohmann::json;
using testing_support::run_program;

TEST(McpRealClient, ConnectsListsToolsAndCallsTwo) {
  const std::filesystem::path client_dir = KORVANTA_SOURCE_DIR "/tests/mcp_client";
  // Without the SDK packages the test is skipped locally. When CI is exactly "true" it fails
  // instead, so a CI run cannot pass without running the client.
  if (!std::filesystem::exists(client_dir / "node_modules/@modelcontextprotocol/sdk")) {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || std::string(ci) != "true") GTEST_SKIP() << "run scripts/install-deps for the MCP client";
    FAIL() << "the MCP client's packages are not installed";
  }
  Guarded<Workspace> workspace;
  testing_support::RecordingOperations recorder(workspace);
  http::Runtime runtime(2);
  // Port 0 lets the system pick a free port. The handler sends every call to the recording table,
  // so each tool answers {"op": name}.
  auto server = start_mcp_server(runtime, "127.0.0.1:0", [&](const std::string& name, const json& arguments) {
    return call_tool(name, arguments, workspace, recorder.table);
  });
  ASSERT_NE(server, nullptr);

  // The client prints one JSON document on stdout summarizing what it saw; a non-zero exit fails
  // the test with both output streams.
  const auto outcome = run_program(
      {"node", (client_dir / "client.mjs").string(), "http://127.0.0.1:" + std::to_string(server->port()) + "/mcp"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output << outcome.errors;
  const json seen = json::parse(outcome.output);
  EXPECT_EQ(seen["server"], json::parse(R"({"name":"korvanta","version":"0.1.0"})"));
  std::vector<std::string> names(mcp_tool_names().begin(), mcp_tool_names().end());
  // The client must list the tools in the same order as mcp_tool_names.
  EXPECT_EQ(seen["tools"], json(names));
  EXPECT_EQ(seen["list_presets"]["isError"], false);
  EXPECT_EQ(seen["list_presets"]["structuredContent"], json::parse(R"({"op":"list_presets"})"));
  EXPECT_EQ(seen["get_workspace_state"]["structuredContent"], json::parse(R"({"op":"get_workspace_state"})"));
}

}  // namespace
}  // namespace korvanta::mcp
