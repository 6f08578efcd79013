#include "mcp/tools.h"

#include <algorithm>
#include <limits>

#include "rehydrate.h"
#include "workspace_ops/assignment.h"
#include "workspace_ops/focus_app.h"
#include "workspace_ops/layers.h"
#include "workspace_ops/preset_ops.h"
#include "workspace_ops/sections.h"
#include "workspace_ops/snapshot.h"
#include "workspace_ops/templates.h"
#include "workspace_ops/tiling.h"

namespace korvanta::mcp {

using Json = nlohmann::json;

namespace {

// --- The catalogue ---

enum class Kind { string, integer, integer_from_0, integer_1_to_9, number, boolean, integer_array };

struct Arg {
  std::string_view key;
  Kind kind;
  bool required;
};

struct Tool {
  std::string_view name;
  std::string_view description;
  std::vector<Arg> args;  // required ones in the order of `required`
};

constexpr bool req = true;
constexpr bool opt = false;

const std::vector<Tool>& catalogue() {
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
  return Json::object();
}

const Tool* find_tool(std::string_view name) {
  for (const Tool& tool : catalogue()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

// --- Argument readers; arguments that are not an object have every member missing ---

const Json* member(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

std::unexpected<std::string> required(std::string_view key) { return fail(std::string(key) + " required"); }

// A JSON integer >= 0 written without fraction or exponent.
std::optional<std::uint64_t> unsigned_integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

Result<std::string> required_str_arg(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return required(key);
  return value->get<std::string>();
}

Result<std::size_t> required_layer_index_arg(const Json& arguments) {
  auto index = unsigned_integer(member(arguments, "layer_index"));
  if (!index) return required("layer_index");
  return static_cast<std::size_t>(*index);
}

Result<std::uint8_t> required_shortcut_key_arg(const Json& arguments) {
  auto key = unsigned_integer(member(arguments, "shortcut_key"));
  if (!key) return required("shortcut_key");
  if (*key > 255) return fail("shortcut_key must be 1\u20139");
  return static_cast<std::uint8_t>(*key);
}

Result<double> required_f64_arg(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_number()) return required(key);
  return value->get<double>();
}

// The non-negative integers of `order`, in their order; other elements are skipped.
Result<std::vector<std::size_t>> order_arg(const Json& arguments) {
  const Json* value = member(arguments, "order");
  if (value == nullptr || !value->is_array()) return required("order");
  std::vector<std::size_t> indices;
  for (const Json& element : *value) {
    if (auto index = unsigned_integer(&element)) indices.push_back(static_cast<std::size_t>(*index));
  }
  return indices;
}

OptionalText optional_text(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Any integer in the signed 64-bit range; the process id is its low 32 bits.
OptionalPid optional_pid(const Json& arguments) {
  const Json* value = member(arguments, "pid");
  if (value == nullptr) return std::nullopt;
  std::int64_t wide = 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    wide = value->get<std::int64_t>();
  } else if (value->is_number_unsigned() &&
             value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    wide = static_cast<std::int64_t>(value->get<std::uint64_t>());
  } else {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

Result<std::uint32_t> cg_window_id_arg(const Json& arguments) {
  auto wide = unsigned_integer(member(arguments, "cg_window_id"));
  const auto low = static_cast<std::uint32_t>(wide.value_or(0));
  if (low == 0) return fail("cg_window_id required to assign a window");
  return low;
}

bool flag_default_false(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool flag_default_true(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  return !(value != nullptr && value->is_boolean() && !value->get<bool>());
}

// --- Dispatch ---

template <class Op, class... Args>
OpReply run(const Op& op, std::string_view name, Args&&... args) {
  if (!op) return fail(std::string(name) + " is not available in this build");
  return op(std::forward<Args>(args)...);
}

// Each tool reads its arguments in order, returning the first reader's error, then takes its lock
// for the operation. `*workspace.write()` holds the lock until the end of the full expression.
OpReply dispatch(std::string_view name, const Json& a, Guarded<Workspace>& workspace,
                 const WorkspaceOperations& ops) {
#define KV_TRY(var, expr)              \
  auto var = (expr);                   \
  if (!var) return fail(var.error())
  if (name == "get_workspace_state") return run(ops.get_workspace_state, name, *workspace.read());
  if (name == "focus_app") {
    auto view = workspace.write();
    return run(ops.focus_app, name, *view, optional_text(a, "app_id"), optional_pid(a));
  }
  if (name == "assign_window_to_section") {
    auto pid = optional_pid(a);
    if (!pid) return required("pid");
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    KV_TRY(cg_window_id, cg_window_id_arg(a));
    const bool raise = flag_default_false(a, "raise");
    return run(ops.assign_window_to_section, name, *workspace.write(), *pid, *section_id, *cg_window_id, raise);
  }
  if (name == "unassign_app") {
    auto view = workspace.write();
    return run(ops.unassign_app, name, *view, optional_text(a, "app_id"), optional_pid(a));
  }
  if (name == "switch_layer") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    const bool raise = flag_default_true(a, "raise");
    return run(ops.switch_layer, name, *workspace.write(), *screen_id, *layer_index, raise);
  }
  if (name == "add_layer") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    return run(ops.add_layer, name, *workspace.write(), *screen_id, optional_text(a, "name"));
  }
  if (name == "rename_layer") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    KV_TRY(layer_name, required_str_arg(a, "name"));
    return run(ops.rename_layer, name, *workspace.write(), *screen_id, *layer_index, *layer_name);
  }
  if (name == "delete_layer") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    return run(ops.delete_layer, name, *workspace.write(), *screen_id, *layer_index);
  }
  if (name == "duplicate_layer") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    const bool copy_apps = flag_default_false(a, "copy_apps");
    return run(ops.duplicate_layer, name, *workspace.write(), *screen_id, *layer_index, copy_apps);
  }
  if (name == "reorder_layers") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(order, order_arg(a));
    return run(ops.reorder_layers, name, *workspace.write(), *screen_id, *order);
  }
  if (name == "apply_section_template") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    KV_TRY(template_id, required_str_arg(a, "template_id"));
    return run(ops.apply_section_template, name, *workspace.write(), *screen_id, *layer_index, *template_id);
  }
  if (name == "set_section_frame") {
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    KV_TRY(x, required_f64_arg(a, "x"));
    KV_TRY(y, required_f64_arg(a, "y"));
    KV_TRY(width, required_f64_arg(a, "width"));
    KV_TRY(height, required_f64_arg(a, "height"));
    return run(ops.set_section_frame, name, *workspace.write(), *section_id, *x, *y, *width, *height);
  }
  if (name == "add_section") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    return run(ops.add_section, name, *workspace.write(), *screen_id, *layer_index);
  }
  if (name == "split_section") {
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    KV_TRY(axis, required_str_arg(a, "axis"));
    return run(ops.split_section, name, *workspace.write(), *section_id, *axis);
  }
  if (name == "merge_sections") {
    KV_TRY(keep_id, required_str_arg(a, "keep_id"));
    KV_TRY(absorb_id, required_str_arg(a, "absorb_id"));
    return run(ops.merge_sections, name, *workspace.write(), *keep_id, *absorb_id);
  }
  if (name == "delete_section") {
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    return run(ops.delete_section, name, *workspace.write(), *section_id);
  }
  if (name == "rename_section") {
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    KV_TRY(section_name, required_str_arg(a, "name"));
    return run(ops.rename_section, name, *workspace.write(), *section_id, *section_name);
  }
  if (name == "set_section_shortcut") {
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    KV_TRY(shortcut_key, required_shortcut_key_arg(a));
    return run(ops.set_section_shortcut, name, *workspace.write(), *section_id, *shortcut_key);
  }
  if (name == "tile_section") {
    KV_TRY(section_id, required_str_arg(a, "section_id"));
    return run(ops.tile_section, name, *workspace.read(), *section_id);
  }
  if (name == "tile_layer") {
    KV_TRY(screen_id, required_str_arg(a, "screen_id"));
    KV_TRY(layer_index, required_layer_index_arg(a));
    return run(ops.tile_layer, name, *workspace.read(), *screen_id, *layer_index);
  }
  if (name == "rehydrate_workspace") return run(ops.rehydrate_workspace, name, *workspace.write());
  if (name == "list_presets") return run(ops.list_presets, name);
  if (name == "save_preset") {
    KV_TRY(preset_name, required_str_arg(a, "name"));
    return run(ops.save_preset, name, *workspace.read(), *preset_name);
  }
  if (name == "apply_preset") {
    KV_TRY(preset_id, required_str_arg(a, "preset_id"));
    return run(ops.apply_preset, name, *workspace.write(), *preset_id);
  }
  if (name == "rename_preset") {
    KV_TRY(preset_id, required_str_arg(a, "preset_id"));
    KV_TRY(preset_name, required_str_arg(a, "name"));
    return run(ops.rename_preset, name, *preset_id, *preset_name);
  }
  if (name == "delete_preset") {
    KV_TRY(preset_id, required_str_arg(a, "preset_id"));
    return run(ops.delete_preset, name, *preset_id);
  }
#undef KV_TRY
  return fail("Unknown tool: " + std::string(name));
}

}  // namespace

const std::vector<std::string_view>& mcp_tool_names() {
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

WorkspaceOperations live_workspace_operations(std::atomic<bool>& intercept_cmd_tab) {
  WorkspaceOperations ops;
  ops.get_workspace_state = [](const Workspace& workspace) -> OpReply {
    return workspace_snapshot_json(workspace_snapshot(workspace));
  };
  ops.focus_app = focus_app;
  ops.assign_window_to_section = assign_window_to_section;
  ops.unassign_app = unassign_app;
  ops.switch_layer = switch_layer;
  ops.add_layer = add_layer;
  ops.rename_layer = rename_layer;
  ops.delete_layer = delete_layer;
  ops.duplicate_layer = duplicate_layer;
  ops.reorder_layers = reorder_layers;
  ops.apply_section_template = apply_section_template;
  ops.set_section_frame = set_section_frame;
  ops.add_section = add_section;
  ops.split_section = split_section;
  ops.merge_sections = merge_sections;
  ops.delete_section = delete_section;
  ops.rename_section = rename_section;
  ops.set_section_shortcut = set_section_shortcut;
  ops.tile_section = tile_section;
  ops.tile_layer = tile_layer;
  ops.rehydrate_workspace = rehydrate_workspace;
  ops.list_presets = list_presets;
  ops.save_preset = save_preset;
  ops.apply_preset = [&intercept_cmd_tab](Workspace& workspace, const std::string& preset_id) -> OpReply {
    return apply_preset(workspace, preset_id, intercept_cmd_tab);
  };
  ops.rename_preset = rename_preset;
  ops.delete_preset = delete_preset;
  return ops;
}

Result<Json> call_tool(std::string_view name, const Json& arguments, Guarded<Workspace>& workspace,
                       const WorkspaceOperations& operations) {
  if (find_tool(name) == nullptr) return fail("Unknown tool: " + std::string(name));
  return dispatch(name, arguments, workspace, operations);
}

Result<Json> mcp_call_tool(std::string_view name, const Json& arguments, AppState& state) {
  return call_tool(name, arguments, *state.workspace, live_workspace_operations(*state.intercept_cmd_tab));
}

}  // namespace korvanta::mcp
