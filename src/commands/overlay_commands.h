#pragma once
// The page's overlay and settings-window commands: showing, isolating, hiding and focusing the
// overlay windows, opening the layout editor on them (the settings page's way in), the trigger
// hand-shake (a page says its listeners are ready, takes or drops the pending trigger, says whether
// it takes keys), the overlay mode it reports and what its window draws, and showing and hiding the
// settings window. None takes the workspace lock; the pending trigger's mutex is held only to copy,
// take or drop it, and `trigger_overlay` is sent after it is released.
#include <vector>

#include "commands/commands.h"

namespace korvanta {

std::vector<CommandRow> overlay_command_rows();

}  // namespace korvanta
