#pragma once
// Turning JSON values into text and back where the text crosses a process boundary.
#include <nlohmann/json.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace korvanta {

// Compact text of a value. Fails with the writer's message when a string in it is not valid
// UTF-8 (a window title, say), instead of throwing.
Result<std::string> compact_json_text(const nlohmann::json& value);
Result<std::string> compact_json_text(const nlohmann::ordered_json& value);

// Whether arrays and objects in the text nest deeper than `limit` levels, found by a scan that
// builds nothing; a value at top level is level 1. Text that is not JSON may still answer false.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

}  // namespace korvanta
