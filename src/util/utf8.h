#pragma once
#include <string>
#include <string_view>

namespace korvanta {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8 sequence written as "\xHH"
// (upper-case hex); well-formed text comes back unchanged.
std::string escape_invalid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string to_utf8_lossy(std::string_view text);

}  // namespace korvanta
