#pragma once
// The page's workspace and window commands: the snapshot the page draws from, the apps of a section,
// focusing a window by section key or by process, the bounds of all displays, the layout's set-up
// mark, the Cmd+Tab interception switch, rehydration, reset and replacing the workspace.
//
// Locks: get_workspace_snapshot writes briefly (to follow the Spaces now shown, without saving)
// and lists windows and displays afterwards; list_section_apps reads; focus_app_in_section looks up
// under the read lock, launches and restores the focus with no lock held, and tiles under the write
// lock; save_workspace_cmd writes the file with no lock held and writes only to install it;
// rehydrate holds the write lock for its whole run; the others that touch the workspace write.
#include <array>
#include <vector>

#include "commands/commands.h"
#include "macos/displays.h"

namespace korvanta {

std::vector<CommandRow> window_command_rows();

// [x, y, width, height] of the box around every display; [0, 0, 1920, 1080] without displays.
std::array<double, 4> virtual_desktop_bounds(const std::vector<DisplayInfo>& displays);

}  // namespace korvanta
