#pragma once
// The page's preference, login-item and first-use commands. Each answers the preferences as
// prefs.json holds them after its change (keys in file order), except get_launch_at_login, which
// answers whether the login item is really in place. None takes the workspace lock; prefs.json's
// read-change-write holds that file's own mutex.
#include <vector>

#include "commands/commands.h"

namespace korvanta {

std::vector<CommandRow> prefs_command_rows();

}  // namespace korvanta
