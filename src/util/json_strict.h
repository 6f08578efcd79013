#pragma once
// Parsing JSON text the way the program's files are read: one value, only whitespace after it, and
// no key given twice in one object.
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

// The parsed value, or a message such as "parse error at line 3, column 5: ..." or
// "duplicate key `id`".
Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace korvanta
