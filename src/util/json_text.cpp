#include "util/json_text.h"

namespace korvanta {

namespace {

template <class Json>
Result<std::string> dump_compact(const Json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<std::string> compact_json_text(const nlohmann::json& value) { return dump_compact(value); }
Result<std::string> compact_json_text(const nlohmann::ordered_json& value) { return dump_compact(value); }

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace korvanta
