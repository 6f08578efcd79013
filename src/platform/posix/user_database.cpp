/*
 * Looks up the real user's home directory through the reentrant password-database call.
 */
#include "platform/posix/user_database.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace korvanta::posix {

std::string SystemUserDatabase::home_directory() {
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // The buffer doubles while the entry does not fit, up to 1 MiB; a missing entry or any other
  // error leaves found null, and the result is an empty path.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

std::uint32_t SystemUserDatabase::user_id() { return getuid(); }

}  // namespace korvanta::posix
