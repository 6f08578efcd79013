#pragma once
// The process's limit on open file descriptors. Every connection a server holds costs one, so the
// servers size their connection caps from it.
#include <cstddef>

namespace korvanta {

// Raises the soft limit to the hard limit; a failure is logged and the limit stays as it was.
void raise_open_file_limit();

// The current soft limit; "no limit" and failures read as the common default of 1,024.
std::size_t open_file_limit();

}  // namespace korvanta
