/*
 * Raises and reads the process's soft limit on open file descriptors (RLIMIT_NOFILE). Raising sets
 * the soft limit to the hard limit, logs a failed read or write as a warning and logs a successful
 * raise at debug level. Reading falls back to the common default when the limit cannot be read or
 * is unlimited.
 */
#include "util/open_files.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::util::open_files";
constexpr std::size_t kCommonLimit = 1024;

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    log::warn(kTarget, std::string("Could not read the open-file limit: ") + std::strerror(errno));
    return;
  }
  // Already at the hard limit: nothing to change and nothing is logged.
  if (limit.rlim_cur == limit.rlim_max) return;
  // Kept before the overwrite so the debug line can show old and new values.
  const rlim_t from = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    log::warn(kTarget, std::string("Could not raise the open-file limit: ") + std::strerror(errno));
    return;
  }
  log::debug(kTarget, "Raised the open-file limit", {{"from", static_cast<std::uint64_t>(from)},
                                                     {"to", static_cast<std::uint64_t>(limit.rlim_cur)}});
}

std::size_t open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kCommonLimit;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace korvanta
