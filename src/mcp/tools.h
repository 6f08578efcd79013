#pragma once
// The MCP tool catalogue and dispatcher: the 26 tools an AI agent may call (get_workspace_state and
// the workspace operations), the description and argument schema it reads for each, and the call
// of one tool: its arguments read, the workspace lock it needs taken, its operation run.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "workspace_ops/operation_table.h"
#include "state/workspace.h"
#include "util/result.h"
#include "util/rwlock.h"

namespace korvanta::mcp {

struct ToolDefinition {
  nlohmann::json properties = nlohmann::json::object();  // argument key -> its schema
  std::string_view description;
  nlohmann::json required = nlohmann::json::array();  // keys of the required arguments
};

// The 26 tool names in catalogue order.
const std::vector<std::string_view>& mcp_tool_names();
// The definition of a catalogue tool; an empty definition for any other name.
ToolDefinition mcp_tool_definition(std::string_view name);
// The `tools` array of a tools/list reply, built anew on each call.
nlohmann::json mcp_tools_list();

// Runs one tool: the name must be a catalogue name; its row of `operations` gives the arguments
// (read with the MCP readers, snake_case keys; a failing reader answers its error before any lock
// is taken) and the lock held for the whole operation, whose result or error is answered unchanged.
// Blocks while it waits for the lock. An operation that throws unwinds through here with the lock
// released.
Result<nlohmann::json> call_tool(std::string_view name, const nlohmann::json& arguments,
                                 Guarded<Workspace>& workspace, const OperationTable& operations);

// call_tool on the live workspace of the program with the engine's operations.
Result<nlohmann::json> mcp_call_tool(std::string_view name, const nlohmann::json& arguments, AppState& state);

}  // namespace korvanta::mcp
