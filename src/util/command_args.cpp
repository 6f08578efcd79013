/*
 * Implements the argument readers. Each typed accessor pairs a util/json_read reader with
 * required_arg or with the local optional template. Both go through arg_member, which rejects a
 * non-object payload, and both wrap any reader failure with arg_rejection. The accessors look the
 * key up exactly as given; camel_case_key is the separate step that turns a snake_case name into
 * that key.
 */
#include "util/command_args.h"

#include "util/json_read.h"

namespace korvanta {

namespace {

using Json = nlohmann::json;

template <class T>
Result<std::optional<T>> optional(const CommandArgs& args, std::string_view key, ArgReader<T> read) {
  // A raw payload fails here with arg_member's rejection, before absence is considered.
  auto value = arg_member(args, key);
  RETURN_IF_FAILED(value);
  // Absent and explicit null both answer none, whereas required_arg rejects absence itself.
  if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
  auto read_value = read(**value, key);
  // The reader's reason, such as its "invalid type" text, is wrapped with the parameter and
  // command names.
  if (!read_value) return fail(arg_rejection(args, key, read_value.error()));
  return std::optional<T>(std::move(*read_value));
}

}  // namespace

std::string arg_rejection(const CommandArgs& args, std::string_view key, std::string_view why) {
  std::string text = "invalid args `";
  // Example: key "screenId", command "set_layer" and why "x" give "invalid args `screenId` for
  // command `set_layer`: x".
  text.append(key).append("` for command `").append(args.command).append("`: ").append(why);
  return text;
}

Result<const Json*> arg_member(const CommandArgs& args, std::string_view key) {
  if (!args.object.is_object()) {
    const std::string name(args.command);
    return fail(arg_rejection(args, key,
                              "command " + name + " expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload"));
  }
  auto found = args.object.find(key);
  // Absence is a null pointer inside a successful result, not a failure; each caller decides
  // whether that is an error.
  return found == args.object.end() ? nullptr : &*found;
}

std::string camel_case_key(std::string_view snake_case) {
  std::string key;
  bool upper = false;
  for (char c : snake_case) {
    // Each underscore is dropped and marks the next character for upper-casing, and only a-z
    // changes. So "screen_id" becomes "screenId", "a__b" becomes "aB", and a trailing underscore
    // simply vanishes.
    if (c == '_') {
      upper = true;
      continue;
    }
    key.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return key;
}

// Each accessor only fixes the reader; the value checks and their messages are json_read's.
Result<std::string> text_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_string); }
Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_string);
}
Result<bool> bool_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_bool); }
Result<std::optional<bool>> optional_bool_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_bool);
}
Result<std::uint8_t> u8_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_u8); }
Result<std::int32_t> i32_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_i32); }
Result<std::optional<std::int32_t>> optional_i32_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_i32);
}
Result<std::uint32_t> u32_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_u32); }
Result<std::optional<std::uint32_t>> optional_u32_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_u32);
}
Result<std::size_t> index_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_index); }
Result<std::optional<std::size_t>> optional_index_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_index);
}
Result<double> number_arg(const CommandArgs& args, std::string_view key) { return required_arg(args, key, read_number); }
Result<std::vector<std::size_t>> index_list_arg(const CommandArgs& args, std::string_view key) {
  return required_arg(args, key, read_index_list);
}

}  // namespace korvanta
