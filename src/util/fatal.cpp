/*
 * Prints the message and a line break on standard error, then exits with status 1.
 */
#include "util/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace korvanta {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

}  // namespace korvanta
