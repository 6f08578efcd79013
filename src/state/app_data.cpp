#include "state/app_data.h"

#include <cstdlib>
#include <system_error>

#include "platform/os/platform.h"

namespace korvanta {

namespace {

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  os::UserDatabase* users = os::platform().users;
  return users == nullptr ? "" : users->home_directory();
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
  const std::string home = home_directory();
  if (home.empty()) return fail("Cannot resolve Application Support dir");
  std::filesystem::path dir = std::filesystem::path(home) / "Library" / "Application Support" / "Korvanta";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail("create config dir: " + error.message());
  return dir;
}

Result<std::filesystem::path> app_data_file(const std::string& name) {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  return *dir / name;
}

}  // namespace korvanta
