#pragma once
// Reading the arguments of one page command, every generic parameter kind of the command
// conventions (core/command_args reads the program's own records with required_arg). A
// parameter is read from the argument object under its camelCase key; keys nobody reads are
// ignored. A required kind rejects a missing key and null; an optional kind answers none for both.
// Every rejection is the window shell's argument error naming the parameter and the command:
//   missing:      invalid args `{key}` for command `{name}`: command {name} missing required key {key}
//   wrong value:  invalid args `{key}` for command `{name}`: invalid type for `{key}`: expected ...
//   raw payload:  invalid args `{key}` for command `{name}`: command {name} expected a value for key
//                 {key} but the IPC call used a bytes payload
// The value checks are those of util/json_read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

// One invocation's arguments: the command's name and its argument object. Anything other than an
// object stands for a raw byte payload, from which no key can be read.
struct CommandArgs {
  std::string_view command;
  const nlohmann::json& object;
};

// "screen_id" -> "screenId": the key a parameter is read under.
std::string camel_case_key(std::string_view snake_case);

Result<std::string> text_arg(const CommandArgs& args, std::string_view key);
Result<std::optional<std::string>> optional_text_arg(const CommandArgs& args, std::string_view key);
Result<bool> bool_arg(const CommandArgs& args, std::string_view key);
Result<std::optional<bool>> optional_bool_arg(const CommandArgs& args, std::string_view key);
Result<std::uint8_t> u8_arg(const CommandArgs& args, std::string_view key);
Result<std::int32_t> i32_arg(const CommandArgs& args, std::string_view key);
Result<std::optional<std::int32_t>> optional_i32_arg(const CommandArgs& args, std::string_view key);
Result<std::uint32_t> u32_arg(const CommandArgs& args, std::string_view key);
Result<std::optional<std::uint32_t>> optional_u32_arg(const CommandArgs& args, std::string_view key);
Result<std::size_t> index_arg(const CommandArgs& args, std::string_view key);
Result<std::optional<std::size_t>> optional_index_arg(const CommandArgs& args, std::string_view key);
Result<double> number_arg(const CommandArgs& args, std::string_view key);
Result<std::vector<std::size_t>> index_list_arg(const CommandArgs& args, std::string_view key);

// A reader of one kind of value, as util/json_read's are: the value or why it is not one.
template <class T>
using ArgReader = Result<T> (*)(const nlohmann::json& value, std::string_view key);

// The member under `key`: none when absent; the rejection for a raw payload.
Result<const nlohmann::json*> arg_member(const CommandArgs& args, std::string_view key);
// The argument error for parameter `key` of this command, saying `why`.
std::string arg_rejection(const CommandArgs& args, std::string_view key, std::string_view why);

// A required parameter of a kind of the caller's own, read by `read`.
template <class T>
Result<T> required_arg(const CommandArgs& args, std::string_view key, ArgReader<T> read) {
  auto value = arg_member(args, key);
  RETURN_IF_FAILED(value);
  if (*value == nullptr) {
    const std::string name(args.command);
    return fail(arg_rejection(args, key, "command " + name + " missing required key " + std::string(key)));
  }
  auto read_value = read(**value, key);
  if (!read_value) return fail(arg_rejection(args, key, read_value.error()));
  return read_value;
}

}  // namespace korvanta
