/*
 * Random UUID text from libuuid, lower-case.
 */
#include "util/uuid.h"

#include <uuid/uuid.h>

namespace korvanta {

std::string new_uuid() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // 36 characters plus the terminating NUL.
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

}  // namespace korvanta
