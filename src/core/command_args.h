#pragma once
// The page command parameters that carry the program's own records, read as util/command_args
// reads every other kind.
#include <string_view>

#include "state/workspace.h"
#include "util/command_args.h"
#include "util/result.h"

namespace korvanta {

// A workspace in its JSON form, read by the workspace file's strict rules.
Result<Workspace> workspace_arg(const CommandArgs& args, std::string_view key);

}  // namespace korvanta
