#pragma once
// The page's ws_ commands: the workspace operations of the operation table behind camelCase keys
// ("ws_" followed by the operation's name), under the locks the table gives, plus four the page
// alone needs: ws_raise_layer_windows, ws_parity_tools, ws_frontmost_window and
// ws_assign_by_screen_section. After an assignment made without raising, the overlay is focused
// again (its failure ignored).
#include <vector>

#include "commands/commands.h"

namespace korvanta {

std::vector<CommandRow> workspace_command_rows();

}  // namespace korvanta
