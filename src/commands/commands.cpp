/*
 * Builds the command table once from the four family groups and runs a command by a linear search
 * on its exact name. The reply helpers turn a JSON value into compact text.
 */
#include "commands/commands.h"

#include "util/json_text.h"
#include "commands/overlay_commands.h"
#include "commands/prefs_commands.h"
#include "commands/window_commands.h"
#include "commands/ws_commands.h"

namespace korvanta {

namespace {

std::vector<CommandRow> assemble_table() {
  std::vector<CommandRow> rows;
  // One group per family of commands.
  for (auto group : {window_command_rows, overlay_command_rows, prefs_command_rows, workspace_command_rows}) {
    for (CommandRow& row : group()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  // A function-local static, so the groups are assembled on first use and only once.
  static const std::vector<CommandRow> table = assemble_table();
  return table;
}

CommandReply json_reply(const nlohmann::json& value) { return compact_json_text(value); }

CommandReply null_reply() { return std::string("null"); }

std::optional<CommandReply> run_command(std::string_view name, const nlohmann::json& args, CommandContext& context) {
  for (const CommandRow& row : command_table()) {
    // The first matching row wins; a duplicate name further on is never run.
    if (row.name == name) return row.body(CommandArgs{row.name, args}, context);
  }
  return std::nullopt;
}

}  // namespace korvanta
