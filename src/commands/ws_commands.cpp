#include "commands/ws_commands.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "macos/ax.h"
#include "workspace_ops/lookups.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

namespace {

using Json = nlohmann::json;

// Reads one parameter by its kind under its camelCase key.
Result<ArgValue> read_argument(const CommandArgs& args, const OpParam& param) {
  const std::string key = camel_case_key(param.stem);
  auto as_value = [](auto read) -> Result<ArgValue> {
    RETURN_IF_FAILED(read);
    return ArgValue(std::move(*read));
  };
  switch (param.kind) {
    case ParamKind::text: return as_value(text_arg(args, key));
    case ParamKind::optional_text: return as_value(optional_text_arg(args, key));
    case ParamKind::pid: return as_value(i32_arg(args, key));
    case ParamKind::optional_pid: return as_value(optional_i32_arg(args, key));
    case ParamKind::window_number: return as_value(u32_arg(args, key));
    case ParamKind::optional_u32: return as_value(optional_u32_arg(args, key));
    case ParamKind::index: return as_value(index_arg(args, key));
    case ParamKind::index_list: return as_value(index_list_arg(args, key));
    case ParamKind::number: return as_value(number_arg(args, key));
    case ParamKind::shortcut_key: return as_value(u8_arg(args, key));
    case ParamKind::flag:
    case ParamKind::flag_default_true: {
      auto flag = optional_bool_arg(args, key);
      RETURN_IF_FAILED(flag);
      return flag->value_or(param.kind == ParamKind::flag_default_true);
    }
  }
  throw std::logic_error("unknown parameter kind");
}

// Every parameter in reading order; the first that cannot be read rejects the call. Page-only
// parameters are read and dropped.
Result<ArgValues> read_arguments(const CommandArgs& args, const Operation& operation) {
  ArgValues values;
  for (const OpParam& param : operation.params) {
    auto value = read_argument(args, param);
    RETURN_IF_FAILED(value);
    if (!param.page_only) values.push_back(std::move(*value));
  }
  RETURN_IF_FAILED(check_values(operation, values));
  return values;
}

const Operation& operation_named(const CommandContext& context, std::string_view name) {
  const Operation* operation = find_operation(context.operations, name);
  if (operation == nullptr) throw std::logic_error("no workspace operation " + std::string(name));
  return *operation;
}

void refocus_overlay(const CommandContext& context) {
  if (context.seams.refocus_overlay) (void)context.seams.refocus_overlay();
}

// An assignment; without raising, the overlay gets the keyboard back afterwards.
CommandReply assign(CommandContext& context, const ArgValues& values) {
  const Operation& operation = operation_named(context, "assign_window_to_section");
  auto result = run_operation(operation, *context.state.workspace, values);
  RETURN_IF_FAILED(result);
  if (!std::get<bool>(*value_of(operation, values, "raise"))) refocus_overlay(context);
  return json_reply(*result);
}

// A thin command: the operation under its lock, its result or error unchanged.
CommandBody thin_command(std::string_view name) {
  return [name](const CommandArgs& args, CommandContext& context) -> CommandReply {
    const Operation& operation = operation_named(context, name);
    auto values = read_arguments(args, operation);
    RETURN_IF_FAILED(values);
    if (name == "assign_window_to_section") return assign(context, *values);
    auto result = run_operation(operation, *context.state.workspace, *values);
    RETURN_IF_FAILED(result);
    return json_reply(*result);
  };
}

CommandReply assign_by_screen_section(const CommandArgs& args, CommandContext& context) {
  auto screen_id = text_arg(args, "screenId");
  RETURN_IF_FAILED(screen_id);
  auto section_key = u8_arg(args, "sectionKey");
  RETURN_IF_FAILED(section_key);
  auto pid = i32_arg(args, "pid");
  RETURN_IF_FAILED(pid);
  auto cg_window_id = u32_arg(args, "cgWindowId");
  RETURN_IF_FAILED(cg_window_id);
  auto raise = optional_bool_arg(args, "raise");
  RETURN_IF_FAILED(raise);
  if (*cg_window_id == 0) return fail(std::string(kWindowNumberRequired));

  // The section is looked up under the read lock, which is released before the assignment takes
  // the write lock: the section may be gone by then, and the assignment then says so.
  auto found = with_workspace_lock(*context.state.workspace, OpLock::read, [&](const OpTarget& target) -> OpReply {
    auto section = section_by_key(target.read->screens, *screen_id, *section_key);
    RETURN_IF_FAILED(section);
    return Json((*section)->id);
  }, context.state.stopping);
  RETURN_IF_FAILED(found);
  return assign(context, {*pid, found->get<std::string>(), *cg_window_id, raise->value_or(false)});
}

// Raises the layer under the read lock; afterwards, a stored focus snapshot of one of the raised
// processes is restored once and cleared.
CommandReply raise_layer(const CommandArgs& args, CommandContext& context) {
  auto screen_id = text_arg(args, "screenId");
  RETURN_IF_FAILED(screen_id);
  auto layer_index = index_arg(args, "layerIndex");
  RETURN_IF_FAILED(layer_index);

  std::vector<WindowRef> order;
  auto raised = with_workspace_lock(*context.state.workspace, OpLock::read, [&](const OpTarget& target) -> OpReply {
    // The order comes from the layer the lookup found: another screen may share its id.
    auto layer = layer_at(target.read->screens, *screen_id, *layer_index);
    RETURN_IF_FAILED(layer);
    order = raise_order((*layer)->sections);
    return Json(raise_windows(order));
  }, context.state.stopping);
  RETURN_IF_FAILED(raised);

  const std::optional<FocusSnapshot> snapshot = context.state.focus_snapshot.get();
  const CommandSeams& seams = context.seams;
  if (snapshot && restorable(*snapshot) && seams.restore_focus_snapshot) {
    if (std::any_of(order.begin(), order.end(), [&](const WindowRef& w) { return w.pid == snapshot->pid; })) {
      seams.restore_focus_snapshot(*snapshot);
      context.state.focus_snapshot.set(std::nullopt);
    }
  }
  return json_reply({{"ok", true}, {"raise_log", *raised}, {"raised", raised->size()}});
}

CommandReply parity_tools(const CommandArgs&, CommandContext& context) {
  Json names = Json::array();
  for (const Operation& operation : context.operations) names.push_back(operation.name);
  return json_reply(names);
}

CommandReply frontmost_window(const CommandArgs&, CommandContext&) {
  auto window = frontmost_focused_window();
  RETURN_IF_FAILED(window);
  return json_reply({{"app_name", window->app_name},
                     {"bundle_id", window->bundle_id},
                     {"cg_window_id", window->cg_window_id},
                     {"pid", window->pid}});
}

}  // namespace

std::vector<CommandRow> workspace_command_rows() {
  std::vector<CommandRow> rows;
  std::atomic<bool> unused{false};  // only the operations' names are kept
  for (const Operation& operation : workspace_operations(unused)) {
    rows.push_back({"ws_" + std::string(operation.name), thin_command(operation.name)});
    if (operation.name == "switch_layer") rows.push_back({"ws_raise_layer_windows", raise_layer});
  }
  rows.push_back({"ws_parity_tools", parity_tools});
  rows.push_back({"ws_frontmost_window", frontmost_window});
  rows.push_back({"ws_assign_by_screen_section", assign_by_screen_section});
  return rows;
}

}  // namespace korvanta
