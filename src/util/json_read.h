#pragma once
// Reading JSON: the strict document reader (the data files and request bodies), typed field reads
// with messages that name the field, and whole-file UTF-8 reads.
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

// Called for each key given twice in one object, with the depth of that object (1 for the members
// of a top-level object, arrays counted as levels too).
using DuplicateKeyWatch = std::function<void(std::size_t depth, const std::string& key)>;

// One JSON document, read in one pass in time linear in its length: only space, tab, line feed and
// carriage return may come before and after it (a NUL byte or a byte-order mark is a fault). A
// message carries the reader's description of the fault and its position. Here a key given twice
// in one object is an error, "duplicate field `key`".
Result<nlohmann::json> parse_json_document(std::string_view text);
// The same reader where a key given twice is reported to `on_duplicate` (when set) and its later
// value stands, as in the reader below.
Result<nlohmann::json> parse_json_document(std::string_view text, const DuplicateKeyWatch& on_duplicate);
// The same reader keeping every object's members in the order of the text. A key given twice is
// reported to `on_duplicate` (when set) and its later value stands where the first one stood.
// The value of each member of a top-level object named in `as_text` is not built: the document
// holds null in its place and the value comes as compact text, in the order written, its numbers
// in their own digits (18446744073709551616 and 1.50 stay so, where a double would not hold them).
// A value that is read only now and then costs its text and no more.
struct OrderedDocument {
  nlohmann::ordered_json value;
  std::vector<std::optional<std::string>> texts;  // one for each name in as_text; none if absent
};
Result<OrderedDocument> parse_ordered_json_document(std::string_view text, const DuplicateKeyWatch& on_duplicate,
                                                    std::span<const std::string_view> as_text = {});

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
Result<std::int64_t> read_i64(const nlohmann::json& value, std::string_view key);
// A list position: a non-negative integer.
Result<std::size_t> read_index(const nlohmann::json& value, std::string_view key);
// An array whose every element is a list position.
Result<std::vector<std::size_t>> read_index_list(const nlohmann::json& value, std::string_view key);
Result<std::string> read_string(const nlohmann::json& value, std::string_view key);
Result<std::vector<std::string>> read_string_list(const nlohmann::json& value, std::string_view key);

// The whole file as UTF-8 text, or the system's error text; a file that is not valid UTF-8 fails
// like a read.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace korvanta
