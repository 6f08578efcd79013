#pragma once
// Reading and writing the program's JSON files: a strict document parse, typed field reads with
// messages that name the field, the two-space file layout and whole-file UTF-8 reads.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

// One JSON document: a key given twice in one object is an error, and only whitespace may follow
// the document. The message carries the reader's description of the fault and its position.
Result<nlohmann::json> parse_json_document(std::string_view text);

// "invalid type for `key`: expected what": the message of every typed read below.
std::string invalid_type(std::string_view key, std::string_view what);

// Typed reads of one member; null is a type error for each of them. Integer reads refuse
// fractions (even 1.0) and values outside their range.
Result<bool> read_bool(const nlohmann::json& value, std::string_view key);
Result<double> read_number(const nlohmann::json& value, std::string_view key);
Result<std::uint8_t> read_u8(const nlohmann::json& value, std::string_view key);
Result<std::int32_t> read_i32(const nlohmann::json& value, std::string_view key);
Result<std::uint32_t> read_u32(const nlohmann::json& value, std::string_view key);
Result<std::uint64_t> read_u64(const nlohmann::json& value, std::string_view key);
Result<std::string> read_string(const nlohmann::json& value, std::string_view key);
Result<std::vector<std::string>> read_string_list(const nlohmann::json& value, std::string_view key);

// Two spaces per level, one member or element per line, "[]" for an empty list, no line break
// after the document. Fails when a text is not valid UTF-8.
Result<std::string> dump_file_layout(const nlohmann::ordered_json& value);

// The whole file as UTF-8 text, or the system's error text; a file that is not valid UTF-8 fails
// like a read.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace korvanta
