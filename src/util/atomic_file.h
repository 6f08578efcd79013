#pragma once
// Whole-file reads, and whole-file rewrites that are never torn: the bytes go to a temporary file in the same folder,
// which is then renamed over the old file. A reader sees the old content or the new, never a mix.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace korvanta {

// Writes `bytes` as the whole content of `path`. A new file gets permission bits 0666 before the
// umask; an existing one keeps its bits. On failure the old file is untouched and the error is the
// system's text ("Permission denied").
//
// This takes no lock: two threads of this process writing the same file must hold lock_file(path).
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`, or the system's error text ("No such file or directory").
Result<std::string> read_file(const std::filesystem::path& path);

// The process-wide mutex of one file, locked. Hold it around a write, or across a whole
// read-change-write of the file. Paths are compared as given (use the same spelling everywhere).
[[nodiscard]] std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path);

}  // namespace korvanta
