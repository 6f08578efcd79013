/*
 * Holds a fixed catalogue of MCP tools, turns it into the JSON schemas of a tools/list reply, and
 * runs a tool call by handing its arguments to the workspace operation of the same name. The
 * catalogue supplies only names, descriptions and schemas. Which arguments are read, in what order
 * and of what kind, comes from the operation's own parameter list. A call goes through find_tool,
 * find_operation, read_argument for each parameter, check_values and run_operation, and stops at
 * the first error. The catalogue and the name list are function-local statics, built on first use
 * and never changed afterwards.
 */
#include "mcp/tools.h"

#include <optional>

#include "util/json_read.h"

namespace korvanta::mcp {

using Json = nlohmann::json;

namespace {

// --- The catalogue ---

enum class Kind { string, integer, integer_from_0, integer_1_to_9, number, boolean, integer_array };

// One argument in a tool's input schema: `kind` picks its schema fragment from schema_of, and
// `required` puts its key in the schema's required list.
struct Arg {
  std::string_view key;
  Kind kind;
  bool required;
};

// Names and descriptions are string literals, so the string_views here and those handed out by
// mcp_tool_names stay valid for the whole run.
struct Tool {
  std::string_view name;
  std::string_view description;
  std::vector<Arg> args;  // required ones in the order of `required`
};

// Lets each Arg row of the table read req or opt instead of a bare true or false.
constexpr bool req = true;
constexpr bool opt = false;

const std::vector<Tool>& catalogue() {
  // Initialised once on first call, thread-safely as a function-local static, and never modified,
  // so pointers from find_tool stay valid.
  static const std::vector<Tool> tools = {
      {"get_workspace_state", "Returns screens, layers, sections, assigned apps, and open windows.", {}},
      {"focus_app",
       "Bring an application to the front by app_id or pid.",
       {{"app_id", Kind::string, opt}, {"pid", Kind::integer, opt}}},
      {"assign_window_to_section",
       "Move and resize a window into a section. Requires cg_window_id (CGWindowID). Never key on bundle/index "
       "alone \u2014 Cursor/Chrome share one PID and AX index reshuffles.",
       {{"pid", Kind::integer, req},
        {"section_id", Kind::string, req},
        {"cg_window_id", Kind::integer, req},
        {"raise", Kind::boolean, opt}}},
      {"unassign_app",
       "Remove an app assignment by app_id or pid.",
       {{"app_id", Kind::string, opt}, {"pid", Kind::integer, opt}}},
      {"switch_layer",
       "Switch a screen to a layer, re-tile section apps, and raise them to the front.",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer_from_0, req}}},
      {"add_layer",
       "Add a new layer on a screen (default 2-column template).",
       {{"screen_id", Kind::string, req}, {"name", Kind::string, opt}}},
      {"rename_layer",
       "Rename a layer.",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer, req}, {"name", Kind::string, req}}},
      {"delete_layer",
       "Delete a layer (cannot delete the last one).",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer, req}}},
      {"duplicate_layer",
       "Duplicate a layer; optionally copy app assignments.",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer, req}, {"copy_apps", Kind::boolean, opt}}},
      {"reorder_layers",
       "Reorder layers by listing every layer_index in the new order.",
       {{"screen_id", Kind::string, req}, {"order", Kind::integer_array, req}}},
      {"apply_section_template",
       "Replace sections on a layer with a template (columns_2/3/4, rows_2/3, main_left_stack_right, "
       "main_right_stack_left, quad).",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer, req}, {"template_id", Kind::string, req}}},
      {"set_section_frame",
       "Set a section's frame in display coordinates and re-tile its apps.",
       {{"section_id", Kind::string, req},
        {"x", Kind::number, req},
        {"y", Kind::number, req},
        {"width", Kind::number, req},
        {"height", Kind::number, req}}},
      {"add_section",
       "Split the largest section to add another section on a layer.",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer, req}}},
      {"split_section",
       "Split a section 50/50. axis: vertical (left/right) or horizontal (top/bottom).",
       {{"section_id", Kind::string, req}, {"axis", Kind::string, req}}},
      {"merge_sections",
       "Merge absorb_id into keep_id (union frame, combined apps).",
       {{"keep_id", Kind::string, req}, {"absorb_id", Kind::string, req}}},
      {"delete_section",
       "Delete a section; apps move to the first remaining section.",
       {{"section_id", Kind::string, req}}},
      {"rename_section", "Rename a section.", {{"section_id", Kind::string, req}, {"name", Kind::string, req}}},
      {"set_section_shortcut",
       "Set a section shortcut key (1\u20139).",
       {{"section_id", Kind::string, req}, {"shortcut_key", Kind::integer_1_to_9, req}}},
      {"tile_section", "Re-apply section frame to all assigned apps.", {{"section_id", Kind::string, req}}},
      {"tile_layer",
       "Re-tile all sections on a layer.",
       {{"screen_id", Kind::string, req}, {"layer_index", Kind::integer, req}}},
      {"rehydrate_workspace", "Launch missing apps and tile every assignment on active layers.", {}},
      {"list_presets", "List saved workspace presets.", {}},
      {"save_preset", "Save the current workspace as a named preset.", {{"name", Kind::string, req}}},
      {"apply_preset", "Replace the live workspace with a preset and rehydrate.", {{"preset_id", Kind::string, req}}},
      {"rename_preset", "Rename a preset.", {{"preset_id", Kind::string, req}, {"name", Kind::string, req}}},
      {"delete_preset", "Delete a preset.", {{"preset_id", Kind::string, req}}},
  };
  return tools;
}

// Range kinds add bounds, e.g. integer_1_to_9 gives {"maximum":9,"minimum":1,"type":"integer"}.
// These bounds are only advertised: read_argument reads the arguments without consulting this
// schema.
Json schema_of(Kind kind) {
  switch (kind) {
    case Kind::string: return {{"type", "string"}};
    case Kind::integer: return {{"type", "integer"}};
    case Kind::integer_from_0: return {{"minimum", 0}, {"type", "integer"}};
    case Kind::integer_1_to_9: return {{"maximum", 9}, {"minimum", 1}, {"type", "integer"}};
    case Kind::number: return {{"type", "number"}};
    case Kind::boolean: return {{"type", "boolean"}};
    case Kind::integer_array: return {{"items", {{"type", "integer"}}}, {"type", "array"}};
  }
  // Reached only for a value outside the enumerators; such an argument then gets an unconstrained
  // schema.
  return Json::object();
}

// Linear search over the 26 entries; nullptr for any name not in the catalogue.
const Tool* find_tool(std::string_view name) {
  for (const Tool& tool : catalogue()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

// --- The MCP argument readers; arguments that are not an object have every member missing ---

const Json* member(const Json& arguments, std::string_view key) {
  // A null, array or scalar `arguments` (for example, a call that sent none) reads as having no
  // members.
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  // The pointer aims into `arguments`, so it is usable only while that object lives unchanged.
  return found == arguments.end() ? nullptr : &*found;
}

// The member read by `read`; none when it is missing or does not pass.
template <class T>
std::optional<T> checked(const Json& arguments, std::string_view key,
                         Result<T> (*read)(const Json&, std::string_view)) {
  const Json* value = member(arguments, key);
  if (value == nullptr) return std::nullopt;
  auto read_value = read(*value, key);
  // A present member that fails its reader is treated like a missing one and the reader's error
  // text is dropped, so callers answer "{key} required" for both cases.
  if (!read_value) return std::nullopt;
  return std::move(*read_value);
}

// Any integer in the signed 64-bit range; the process id is its low 32 bits.
std::optional<std::int32_t> pid_of(const Json& arguments, std::string_view key) {
  auto wide = checked(arguments, key, read_i64);
  if (!wide) return std::nullopt;
  // Going through uint64 and uint32 makes the narrowing well defined: 4294967297 (2^32+1) becomes
  // 1, and -1 stays -1 because its low 32 bits are all ones.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*wide)));
}

// Reads one parameter by its kind; the errors are the MCP texts ("{key} required").
Result<ArgValue> read_argument(const Json& arguments, const OpParam& param) {
  const std::string_view key = param.stem;
  // A lambda, so the error string is built only on the failing path.
  auto required = [&]() -> Result<ArgValue> { return fail(std::string(key) + " required"); };
  switch (param.kind) {
    case ParamKind::text:
      if (auto text = checked(arguments, key, read_string)) return *text;
      return required();
    // A missing or unreadable value gives an empty optional, not an error.
    case ParamKind::optional_text: return checked(arguments, key, read_string);
    case ParamKind::pid:
      if (auto pid = pid_of(arguments, key)) return *pid;
      return required();
    case ParamKind::optional_pid: return pid_of(arguments, key);
    case ParamKind::window_number:  // the low 32 bits; 0 is refused after reading
      // A missing or unreadable value becomes 0, and a larger one keeps only its low bits:
      // 4294967301 (2^32+5) becomes 5.
      return static_cast<std::uint32_t>(checked(arguments, key, read_u64).value_or(0));
    case ParamKind::optional_u32: return checked(arguments, key, read_u32);
    case ParamKind::index:
      if (auto index = checked(arguments, key, read_index)) return *index;
      return required();
    case ParamKind::index_list: {
      // The list positions among the elements, in their order; other elements are skipped.
      const Json* value = member(arguments, key);
      // Only a missing key or a non-array fails. An array whose elements all fail gives an empty
      // list, and [2, "a", 0] reads as {2, 0}.
      if (value == nullptr || !value->is_array()) return required();
      std::vector<std::size_t> indexes;
      for (const Json& element : *value) {
        if (auto index = read_index(element, key)) indexes.push_back(*index);
      }
      return indexes;
    }
    case ParamKind::number:
      if (auto number = checked(arguments, key, read_number)) return *number;
      return required();
    case ParamKind::shortcut_key: {
      auto key_number = checked(arguments, key, read_u64);
      if (!key_number) return required();
      // Only values above 255 fail at this step; 0 and 10 to 255 pass it unchanged, e.g. 200
      // becomes the uint8_t 200.
      if (*key_number > 255) return fail("shortcut_key must be 1\u20139");
      return static_cast<std::uint8_t>(*key_number);
    }
    // A missing or non-boolean flag reads as false, or as true for flag_default_true; neither kind
    // can fail.
    case ParamKind::flag: return checked(arguments, key, read_bool).value_or(false);
    case ParamKind::flag_default_true: return checked(arguments, key, read_bool).value_or(true);
  }
  // Reached only for a parameter kind outside the enumerators.
  return required();
}

}  // namespace

const std::vector<std::string_view>& mcp_tool_names() {
  // Collected once in catalogue order; each view points at a catalogue string literal.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> list;
    for (const Tool& tool : catalogue()) list.push_back(tool.name);
    return list;
  }();
  return names;
}

ToolDefinition mcp_tool_definition(std::string_view name) {
  ToolDefinition definition;
  const Tool* tool = find_tool(name);
  // An unknown name gives an empty description, properties {} and required [].
  if (tool == nullptr) return definition;
  definition.description = tool->description;
  for (const Arg& arg : tool->args) {
    definition.properties[std::string(arg.key)] = schema_of(arg.kind);
    if (arg.required) definition.required.push_back(arg.key);
  }
  return definition;
}

Json mcp_tools_list() {
  Json tools = Json::array();
  for (std::string_view name : mcp_tool_names()) {
    ToolDefinition definition = mcp_tool_definition(name);
    // additionalProperties false makes the advertised schema admit only the catalogue's keys.
    // properties and required are moved out of the local definition rather than copied.
    tools.push_back({{"description", definition.description},
                     {"inputSchema",
                      {{"additionalProperties", false},
                       {"properties", std::move(definition.properties)},
                       {"required", std::move(definition.required)},
                       {"type", "object"}}},
                     {"name", name}});
  }
  return tools;
}

Result<Json> call_tool(std::string_view name, const Json& arguments, Guarded<Workspace>& workspace,
                       const OperationTable& operations) {
  // A tool must be both in the catalogue and in `operations`; a miss in either gives "Unknown
  // tool: name", so an operation without a catalogue entry cannot be called here.
  const Operation* operation = find_tool(name) == nullptr ? nullptr : find_operation(operations, name);
  if (operation == nullptr) return fail("Unknown tool: " + std::string(name));
  ArgValues values;
  // Parameters are read in the operation's order. The first failing read returns its error, and no
  // later argument is read.
  for (const OpParam& param : params_read(*operation, false)) {
    auto value = read_argument(arguments, param);
    RETURN_IF_FAILED(value);
    values.push_back(std::move(*value));
  }
  // The values are checked as a whole only after all of them have been read, and the operation
  // runs only if that check passes.
  RETURN_IF_FAILED(check_values(*operation, values));
  return run_operation(*operation, workspace, values);
}

Result<Json> mcp_call_tool(std::string_view name, const Json& arguments, AppState& state) {
  // Dereferences state.workspace, so the AppState must hold a workspace.
  return call_tool(name, arguments, *state.workspace, state.operations);
}

}  // namespace korvanta::mcp
