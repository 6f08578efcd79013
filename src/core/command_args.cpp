/*
 * Reads a workspace argument by passing its JSON value to the workspace file's parser.
 */
#include "core/command_args.h"

#include "state/workspace_file.h"

namespace korvanta {

namespace {

// Fits the parser to required_arg's reader shape; the key is not used.
Result<Workspace> read_workspace(const nlohmann::json& value, std::string_view) { return workspace_from_value(value); }

}  // namespace

Result<Workspace> workspace_arg(const CommandArgs& args, std::string_view key) {
  return required_arg(args, key, read_workspace);
}

}  // namespace korvanta
