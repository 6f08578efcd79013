#pragma once
// The MCP tool catalogue and dispatcher: the 26 tools an AI agent may call (get_workspace_state and
// the workspace operations), the description and argument schema it reads for each, and the call
// of one tool: its arguments read, the workspace lock it needs taken, its operation run.
#include <nlohmann/json.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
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

// The workspace operations a tool call ends in. Each answers its result object or its own error
// text. An operation given `Workspace&` runs under the write lock, one given `const Workspace&`
// under the read lock, the preset operations without the workspace lock.
using OpReply = Result<nlohmann::json>;
using OptionalText = std::optional<std::string>;
using OptionalPid = std::optional<std::int32_t>;

struct WorkspaceOperations {
  std::function<OpReply(const Workspace&)> get_workspace_state;
  std::function<OpReply(Workspace&, const OptionalText& app_id, OptionalPid pid)> focus_app;
  std::function<OpReply(Workspace&, std::int32_t pid, const std::string& section_id, std::uint32_t cg_window_id,
                        bool raise)>
      assign_window_to_section;
  std::function<OpReply(Workspace&, const OptionalText& app_id, OptionalPid pid)> unassign_app;
  std::function<OpReply(Workspace&, const std::string& screen_id, std::size_t layer_index, bool raise)> switch_layer;
  std::function<OpReply(Workspace&, const std::string& screen_id, const OptionalText& name)> add_layer;
  std::function<OpReply(Workspace&, const std::string& screen_id, std::size_t layer_index, const std::string& name)>
      rename_layer;
  std::function<OpReply(Workspace&, const std::string& screen_id, std::size_t layer_index)> delete_layer;
  std::function<OpReply(Workspace&, const std::string& screen_id, std::size_t layer_index, bool copy_apps)>
      duplicate_layer;
  std::function<OpReply(Workspace&, const std::string& screen_id, const std::vector<std::size_t>& order)>
      reorder_layers;
  std::function<OpReply(Workspace&, const std::string& screen_id, std::size_t layer_index,
                        const std::string& template_id)>
      apply_section_template;
  std::function<OpReply(Workspace&, const std::string& section_id, double x, double y, double width, double height)>
      set_section_frame;
  std::function<OpReply(Workspace&, const std::string& screen_id, std::size_t layer_index)> add_section;
  std::function<OpReply(Workspace&, const std::string& section_id, const std::string& axis)> split_section;
  std::function<OpReply(Workspace&, const std::string& keep_id, const std::string& absorb_id)> merge_sections;
  std::function<OpReply(Workspace&, const std::string& section_id)> delete_section;
  std::function<OpReply(Workspace&, const std::string& section_id, const std::string& name)> rename_section;
  std::function<OpReply(Workspace&, const std::string& section_id, std::uint8_t shortcut_key)> set_section_shortcut;
  std::function<OpReply(const Workspace&, const std::string& section_id)> tile_section;
  std::function<OpReply(const Workspace&, const std::string& screen_id, std::size_t layer_index)> tile_layer;
  std::function<OpReply(Workspace&)> rehydrate_workspace;
  std::function<OpReply()> list_presets;
  std::function<OpReply(const Workspace&, const std::string& name)> save_preset;
  std::function<OpReply(Workspace&, const std::string& preset_id)> apply_preset;
  std::function<OpReply(const std::string& preset_id, const std::string& name)> rename_preset;
  std::function<OpReply(const std::string& preset_id)> delete_preset;
};

// The table of the workspace engine's own operations, as the program uses them. Applying a preset
// also sets `intercept_cmd_tab`, the flag the Cmd+Tab interceptor reads; it must outlive the table.
WorkspaceOperations live_workspace_operations(std::atomic<bool>& intercept_cmd_tab);

// Runs one tool: the name must be a catalogue name; the arguments are read (a failing reader
// answers its error before any lock is taken), the tool's lock is taken for the whole operation,
// and the operation's result or error is answered unchanged. Blocks while it waits for the lock.
// An operation that throws unwinds through here with the lock released.
Result<nlohmann::json> call_tool(std::string_view name, const nlohmann::json& arguments,
                                 Guarded<Workspace>& workspace, const WorkspaceOperations& operations);

// call_tool on the live workspace of the program with the engine's operations.
Result<nlohmann::json> mcp_call_tool(std::string_view name, const nlohmann::json& arguments, AppState& state);

}  // namespace korvanta::mcp
