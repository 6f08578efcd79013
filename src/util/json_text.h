#pragma once
// The program's one JSON writer, for every JSON text it sends or stores (the data files, replies,
// events), and a nesting scan for text about to be read.
//
// Numbers: integers in decimal; finite floating-point values in the shortest decimal form that
// reads back as the same value, integral ones with ".0" (1920.0), magnitudes from 1e-5 down and
// from 1e15 up in exponent form (1e-05, 1.5e+300); a value that is not finite as null. Strings as
// UTF-8 with only the quote, the backslash and control characters escaped.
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

// Compact text in which each invalid UTF-8 sequence of a string becomes U+FFFD; never fails.
std::string lossy_compact_json_text(const nlohmann::json& value);
std::string lossy_compact_json_text(const nlohmann::ordered_json& value);

// The file layout: two spaces per level, one member or element per line, "[]" for an empty list,
// no line break after the document. Fails with the writer's message without the library's tag.
Result<std::string> file_layout_json_text(const nlohmann::ordered_json& value);

// The library's message without its "[json.exception.<kind>.<id>] " tag.
std::string json_library_message(const nlohmann::json::exception& error);

// Whether arrays and objects in the text nest deeper than `limit` levels, found by a scan that
// builds nothing; a value at top level is level 1. Text that is not JSON may still answer false.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

}  // namespace korvanta
