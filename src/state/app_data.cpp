/*
 * Resolves the per-user data directory from the home directory and derives the data file paths and
 * the start-up cleanup from it. Every path lookup goes through app_data_dir, so each one
 * re-creates the directory if it has gone.
 */
#include "state/app_data.h"

#include <cstdlib>
#include <system_error>

#include "platform/os/platform.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace korvanta {

std::string home_directory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the user database.
  if (home != nullptr && *home != '\0') return home;
  os::UserDatabase* users = os::platform().users;
  // With no user database installed the answer is empty, which app_data_dir turns into its
  // failure.
  return users == nullptr ? "" : users->home_directory();
}

Result<std::filesystem::path> app_data_dir() {
  const std::string home = home_directory();
  if (home.empty()) return fail("Cannot resolve Application Support dir");
  std::filesystem::path dir = std::filesystem::path(home) / "Library" / "Application Support" / "Korvanta";
  std::error_code error;
  // An existing directory is not an error here.
  std::filesystem::create_directories(dir, error);
  if (error) return fail("create config dir: " + error.message());
  return dir;
}

Result<std::filesystem::path> app_data_file(std::string_view name) {
  auto dir = app_data_dir();
  RETURN_IF_FAILED(dir);
  return *dir / name;
}

void remove_interrupted_saves() {
  auto dir = app_data_dir();
  if (!dir) return;
  // process_is_running separates a temporary left by a dead process from one still being written.
  const auto removed = remove_leftover_temporaries(*dir, kDataFileNames, process_is_running);
  if (!removed.empty()) {
    log::info("korvanta_lib", "Removed temporary files of interrupted saves", {{"count", removed.size()}});
  }
}

}  // namespace korvanta
