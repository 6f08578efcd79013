#include "util/json_read.h"

#include <limits>
#include <set>

#include "util/atomic_file.h"
#include "util/utf8.h"

namespace korvanta {

namespace {

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
std::string reader_message(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

std::string invalid_type(std::string_view key, std::string_view what) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(what);
}

Result<nlohmann::json> parse_json_document(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto watch_keys = [&](int, Event event, nlohmann::json& parsed) {
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key && !open_objects.back().insert(parsed.get<std::string>()).second &&
               duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch_keys);
    if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
    return value;
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_message(error));
  }
}

Result<bool> read_bool(const nlohmann::json& value, std::string_view key) {
  if (!value.is_boolean()) return fail(invalid_type(key, "a boolean"));
  return value.get<bool>();
}

Result<double> read_number(const nlohmann::json& value, std::string_view key) {
  if (!value.is_number()) return fail(invalid_type(key, "a number"));
  return value.get<double>();
}

namespace {

// An unsigned integer of at most `max`.
Result<std::uint64_t> read_unsigned_up_to(const nlohmann::json& value, std::string_view key, std::uint64_t max) {
  auto wide = read_u64(value, key);
  if (!wide || *wide > max) return fail(invalid_type(key, "an integer from 0 to " + std::to_string(max)));
  return *wide;
}

}  // namespace

Result<std::uint8_t> read_u8(const nlohmann::json& value, std::string_view key) {
  auto number = read_unsigned_up_to(value, key, std::numeric_limits<std::uint8_t>::max());
  if (!number) return fail(number.error());
  return static_cast<std::uint8_t>(*number);
}

Result<std::int32_t> read_i32(const nlohmann::json& value, std::string_view key) {
  constexpr std::int64_t min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
  const bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                        : value.is_number_integer() ? value.get<std::int64_t>() >= min && value.get<std::int64_t>() <= max
                                                    : false;
  if (!in_range) return fail(invalid_type(key, "an integer from -2147483648 to 2147483647"));
  return static_cast<std::int32_t>(value.get<std::int64_t>());
}

Result<std::uint32_t> read_u32(const nlohmann::json& value, std::string_view key) {
  auto number = read_unsigned_up_to(value, key, std::numeric_limits<std::uint32_t>::max());
  if (!number) return fail(number.error());
  return static_cast<std::uint32_t>(*number);
}

Result<std::uint64_t> read_u64(const nlohmann::json& value, std::string_view key) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return fail(invalid_type(key, "an integer from 0 to 18446744073709551615"));
}

Result<std::string> read_string(const nlohmann::json& value, std::string_view key) {
  if (!value.is_string()) return fail(invalid_type(key, "a string"));
  return value.get<std::string>();
}

Result<std::vector<std::string>> read_string_list(const nlohmann::json& value, std::string_view key) {
  if (!value.is_array()) return fail(invalid_type(key, "a list of strings"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const nlohmann::json& element : value) {
    if (!element.is_string()) return fail(invalid_type(key, "a list of strings"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

Result<std::string> dump_file_layout(const nlohmann::ordered_json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_message(error));
  }
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace korvanta
