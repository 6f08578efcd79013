#pragma once
// The page's overlay commands: focusing the overlay again, the trigger hand-shake (a page says its listeners are ready, takes
// or drops the pending trigger, says whether it takes keys) and the overlay mode it reports. None
// takes the workspace lock; the pending trigger's mutex is held only to copy, take or drop it, and
// `trigger_overlay` is sent after it is released.
#include <vector>

#include "commands.h"

namespace korvanta {

std::vector<CommandRow> overlay_command_rows();

}  // namespace korvanta
