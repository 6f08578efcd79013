#pragma once
// Whole-file reads, and whole-file rewrites that are never torn: the bytes go to a temporary file in the same folder,
// which is then renamed over the old file. A reader sees the old content or the new, never a mix.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace korvanta {

// Writes `bytes` as the whole content of `path`. A new file gets permission bits 0666 before the
// umask; an existing one keeps its bits. On failure the old file is untouched and the error is the
// system's text ("Permission denied").
//
// This takes no lock: two threads of this process writing the same file must hold lock_file(path).
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Removes what interrupted writes left in `dir`: for each of `names`, the regular files named as
// write_file_atomically names its temporary files (".workspace.json.tmp-<pid>-<n>"), and only those
// whose writing process is gone (`running` tells; a copy of the program that still runs may be
// mid-write). Every other file is left alone, as is anything that cannot be listed or removed.
// Returns the names removed.
std::vector<std::string> remove_leftover_temporaries(const std::filesystem::path& dir,
                                                     std::span<const std::string_view> names,
                                                     const std::function<bool(pid_t)>& running);

// Whether a process with this id exists (also when it belongs to another user).
bool process_is_running(pid_t pid);

// The whole content of `path`, or the system's error text ("No such file or directory", "Is a
// directory"). Content beyond `max_bytes` fails with "larger than <max_bytes> bytes".
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The process-wide mutex of one file, locked. Hold it around a write, or across a whole
// read-change-write of the file. Paths are compared as given (use the same spelling everywhere).
[[nodiscard]] std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path);

}  // namespace korvanta
