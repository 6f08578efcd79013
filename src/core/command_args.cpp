#include "core/command_args.h"

#include "state/workspace_file.h"
#include "util/json_read.h"

namespace korvanta {

namespace {

using Json = nlohmann::json;

std::string rejection(const CommandArgs& args, std::string_view key, std::string_view why) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(args.command).append("`: ").append(why);
  return text;
}

// The member under `key`: none when absent; an error for a raw payload.
Result<const Json*> member(const CommandArgs& args, std::string_view key) {
  if (!args.object.is_object()) {
    const std::string name(args.command);
    return fail(rejection(args, key,
                          "command " + name + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload"));
  }
  auto found = args.object.find(key);
  return found == args.object.end() ? nullptr : &*found;
}

template <class T>
using Reader = Result<T> (*)(const Json& value, std::string_view key);

template <class T>
Result<T> required(const CommandArgs& args, std::string_view key, Reader<T> read) {
  auto value = member(args, key);
  RETURN_IF_FAILED(value);
  if (*value == nullptr) {
    const std::string name(args.command);
    return fail(rejection(args, key, "command " + name + " missing required key " + std::string(key)));
  }
  auto read_value = read(**value, key);
  if (!read_value) return fail(rejection(args, key, read_value.error()));
  return read_value;
}

template <class T>
Result<std::optional<T>> optional(const CommandArgs& args, std::string_view key, Reader<T> read) {
  auto value = member(args, key);
  RETURN_IF_FAILED(value);
  if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
  auto read_value = read(**value, key);
  if (!read_value) return fail(rejection(args, key, read_value.error()));
  return std::optional<T>(std::move(*read_value));
}

Result<Workspace> read_workspace(const Json& value, std::string_view) { return workspace_from_value(value); }

}  // namespace

std::string camel_case_key(std::string_view snake_case) {
  std::string key;
  bool upper = false;
  for (char c : snake_case) {
    if (c == '_') {
      upper = true;
      continue;
    }
    key.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return key;
}

Result<std::string> text_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_string); }
Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_string);
}
Result<bool> bool_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_bool); }
Result<std::optional<bool>> optional_bool_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_bool);
}
Result<std::uint8_t> u8_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_u8); }
Result<std::int32_t> i32_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_i32); }
Result<std::optional<std::int32_t>> optional_i32_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_i32);
}
Result<std::uint32_t> u32_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_u32); }
Result<std::optional<std::uint32_t>> optional_u32_arg(const CommandArgs& args, std::string_view key) {
  return optional(args, key, read_u32);
}
Result<std::size_t> index_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_index); }
Result<double> number_arg(const CommandArgs& args, std::string_view key) { return required(args, key, read_number); }
Result<std::vector<std::size_t>> index_list_arg(const CommandArgs& args, std::string_view key) {
  return required(args, key, read_index_list);
}
Result<Workspace> workspace_arg(const CommandArgs& args, std::string_view key) {
  return required(args, key, read_workspace);
}

}  // namespace korvanta
