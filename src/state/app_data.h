#pragma once
// The application data directory: ~/Library/Application Support/Korvanta, home of workspace.json,
// prefs.json and presets.json.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace korvanta {

// The user's home directory: HOME when set and not empty, else the user database's home of the
// real user; "" when there is neither.
std::string home_directory();

// The home directory joined with "Library/Application Support/Korvanta". Creates the
// directory and its missing parents (0777 before the umask) on every call. Fails with "Cannot
// resolve Application Support dir" or "create config dir: " and the system's text.
Result<std::filesystem::path> app_data_dir();

inline constexpr std::string_view kWorkspaceFileName = "workspace.json";
inline constexpr std::string_view kPrefsFileName = "prefs.json";
inline constexpr std::string_view kPresetsFileName = "presets.json";
inline constexpr std::array<std::string_view, 3> kDataFileNames = {kWorkspaceFileName, kPrefsFileName,
                                                                   kPresetsFileName};

// A file of that directory, such as "workspace.json"; the directory's errors pass through unchanged.
Result<std::filesystem::path> app_data_file(std::string_view name);

// Run at start: removes the temporary files that saves of the three files left behind when the
// program was ended mid-write by a process that no longer runs, and logs how many went. Nothing
// else in the directory is touched; a directory that cannot be resolved is left to the load.
void remove_interrupted_saves();

}  // namespace korvanta
