/*
 * Parses one JSON text with the library's callback parser, which reports each object start, object
 * end and key. A stack of key sets, one per open object, catches the first key given twice.
 * Library exceptions become messages without their bracketed tag, and a duplicate fails only once
 * the whole text has parsed.
 */
#include "util/json_strict.h"

#include <set>
#include <string>
#include <vector>

namespace korvanta {

namespace {

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the rest is what a reader needs.
std::string without_exception_tag(const std::string& what) {
  if (!what.starts_with("[json.exception.")) return what;
  // Without a closing "] " the message is returned whole.
  const std::size_t end = what.find("] ");
  return end == std::string::npos ? what : what.substr(end + 2);
}

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  using nlohmann::json;
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto watch_keys = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        // insert answers false for a key already in the innermost open object; later duplicates
        // leave the first one recorded.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), watch_keys);
  } catch (const json::exception& error) {
    return fail(without_exception_tag(error.what()));
  }
  if (!duplicate.empty()) return fail("duplicate key `" + duplicate + "`");
  return value;
}

}  // namespace korvanta
