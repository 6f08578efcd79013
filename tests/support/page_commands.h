#pragma once
// The page's commands in a test: the application state over the test's workspace, the live
// operation table that reads its Cmd+Tab switch, and a call that runs one command as a page does in
// the context the test gives (its seams, Spaces, shell, trigger, event tap and overlay windows).
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "core/app_state.h"
#include "util/result.h"
#include "workspace_ops/operation_table.h"

namespace korvanta::testing_support {

struct PageCommands {
  explicit PageCommands(Workspace workspace = {}) : state(std::move(workspace)) {}

  AppState state;
  const OperationTable operations = workspace_operations(*state.intercept_cmd_tab);
};

// Runs command `name` with `args` in `context`; a name no command has fails with "no command NAME".
inline Result<std::string> call_command(std::string_view name, const nlohmann::json& args, CommandContext context) {
  auto reply = run_command(name, args, context);
  if (!reply) return fail("no command " + std::string(name));
  return *reply;
}

}  // namespace korvanta::testing_support
