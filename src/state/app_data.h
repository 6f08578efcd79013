#pragma once
// The application data directory: ~/Library/Application Support/Korvanta, home of workspace.json,
// prefs.json and presets.json.
#include <filesystem>
#include <string>

#include "util/result.h"

namespace korvanta {

// HOME when set and not empty, else the user database's home of the real user. Creates the
// directory and its missing parents (0777 before the umask) on every call. Fails with "Cannot
// resolve Application Support dir" or "create config dir: " and the system's text.
Result<std::filesystem::path> app_data_dir();

// A file of that directory, such as "workspace.json"; the directory's errors pass through unchanged.
Result<std::filesystem::path> app_data_file(const std::string& name);

}  // namespace korvanta
