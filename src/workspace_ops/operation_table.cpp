/*
 * Builds the operation table and runs its rows. row() wraps each engine function in a
 * std::function, and overload resolution on its first parameter picks the write, read or lock-free
 * binder. The binder checks at build time that the row's lock and parameter kinds fit the
 * function's parameter types. It returns a closure that takes each ArgValue out of its variant by
 * the exact type the function expects and calls the function on the workspace in the OpTarget. At
 * run time run_operation passes that closure to with_workspace_lock, which takes the row's lock
 * (or, with none, only checks the stop signal) and then calls it.
 */
#include "workspace_ops/operation_table.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include "workspace_ops/rehydrate.h"
#include "workspace_ops/assignment.h"
#include "workspace_ops/focus_app.h"
#include "workspace_ops/layers.h"
#include "workspace_ops/preset_ops.h"
#include "workspace_ops/sections.h"
#include "workspace_ops/snapshot.h"
#include "workspace_ops/templates.h"
#include "workspace_ops/tiling.h"
#include "util/log.h"

namespace korvanta {

namespace {

using Json = nlohmann::json;

constexpr const char* kTarget = "korvanta_lib::workspace_ops";

// The value alternative of each kind.
ArgValue value_of_kind(ParamKind kind) {
  // Each value exists only so its variant index can be compared. Both flag kinds share the bool
  // alternative, so the type check cannot tell them apart.
  switch (kind) {
    case ParamKind::text: return std::string();
    case ParamKind::optional_text: return std::optional<std::string>();
    case ParamKind::pid: return std::int32_t{};
    case ParamKind::optional_pid: return std::optional<std::int32_t>();
    case ParamKind::window_number: return std::uint32_t{};
    case ParamKind::optional_u32: return std::optional<std::uint32_t>();
    case ParamKind::index: return std::size_t{};
    case ParamKind::index_list: return std::vector<std::size_t>();
    case ParamKind::number: return 0.0;
    case ParamKind::shortcut_key: return std::uint8_t{};
    case ParamKind::flag:
    case ParamKind::flag_default_true: return false;
  }
  // Reached only for a value outside the enumerators, since every case returns.
  throw std::logic_error("unknown parameter kind");
}

// --- Rows from typed calls: the lock follows from what the call takes (Workspace& for the write
// lock, const Workspace& for the read lock, no workspace for none) and each parameter's kind must
// give the type the call takes in that place. A mismatch is a fault in this table. ---

template <class... A>
void check_fit(const Operation& operation, OpLock lock) {
  // Page-only parameters are left out, because they never reach the call.
  const std::vector<OpParam> passed = params_read(operation, false);
  // Each call parameter's type, stripped of const and reference, selects a variant alternative.
  // For example, a const std::string& parameter gives the std::string alternative, matching
  // ParamKind::text.
  const std::vector<ArgValue> wanted = {ArgValue(std::in_place_type<std::remove_cvref_t<A>>)...};
  // The lock is part of the fit, so a read row bound to a function taking Workspace& throws.
  bool fits = operation.lock == lock && passed.size() == wanted.size();
  for (std::size_t i = 0; fits && i < passed.size(); ++i) {
    fits = value_of_kind(passed[i].kind).index() == wanted[i].index();
  }
  // Thrown while the table is built, so a mismatched row stops workspace_operations instead of
  // failing on its first call.
  if (!fits) throw std::logic_error("operation " + std::string(operation.name) + " does not fit its call");
}

template <class Target, class... A, std::size_t... I>
OpReply invoke(const std::function<OpReply(Target, A...)>& fn, Target target, const ArgValues& values,
               std::index_sequence<I...>) {
  // check_fit has made each declared kind's alternative equal the type taken here, so std::get
  // matches for values of those kinds. `values` must hold at least one entry per call parameter,
  // since it is indexed without a size check.
  return fn(target, std::get<std::remove_cvref_t<A>>(values[I])...);
}

template <class... A>
OpCall bind_call(Operation& row, std::function<OpReply(Workspace&, A...)> fn) {
  check_fit<A...>(row, OpLock::write);
  return [fn](const OpTarget& target, const ArgValues& values) {
    // A write row's closure uses target.write, which with_workspace_lock fills only under the
    // write lock.
    return invoke<Workspace&, A...>(fn, *target.write, values, std::index_sequence_for<A...>{});
  };
}

template <class... A>
OpCall bind_call(Operation& row, std::function<OpReply(const Workspace&, A...)> fn) {
  check_fit<A...>(row, OpLock::read);
  return [fn](const OpTarget& target, const ArgValues& values) {
    // A read row's closure uses target.read, which is set under both the read and the write lock.
    return invoke<const Workspace&, A...>(fn, *target.read, values, std::index_sequence_for<A...>{});
  };
}

template <class... A, std::size_t... I>
OpReply invoke_free(const std::function<OpReply(A...)>& fn, const ArgValues& values, std::index_sequence<I...>) {
  return fn(std::get<std::remove_cvref_t<A>>(values[I])...);
}

template <class... A>
OpCall bind_call(Operation& row, std::function<OpReply(A...)> fn) {
  check_fit<A...>(row, OpLock::none);
  // A lock-free row ignores the target, since its call takes no workspace.
  return [fn](const OpTarget&, const ArgValues& values) {
    return invoke_free<A...>(fn, values, std::index_sequence_for<A...>{});
  };
}

// The Operation is built with an empty call first, so check_fit can read its name, lock and
// parameters; std::function(fn) deduces the signature from a function or lambda.
template <class F>
Operation row(std::string_view name, OpLock lock, std::vector<OpParam> params, F fn) {
  Operation operation{name, lock, std::move(params), {}};
  operation.call = bind_call(operation, std::function(fn));
  return operation;
}

OpReply workspace_state(const Workspace& workspace) { return workspace_snapshot_json(workspace_snapshot(workspace)); }

using K = ParamKind;
constexpr OpLock none = OpLock::none;
constexpr OpLock read = OpLock::read;
constexpr OpLock write = OpLock::write;

}  // namespace

OperationTable workspace_operations(std::atomic<bool>& intercept_cmd_tab, std::stop_token stopping) {
  const OpParam screen{"screen_id", K::text};
  const OpParam section{"section_id", K::text};
  const OpParam layer{"layer_index", K::index};
  const OpParam name{"name", K::text};
  const OpParam preset{"preset_id", K::text};
  const OpParam app_id{"app_id", K::optional_text};
  const OpParam pid{"pid", K::optional_pid};
  // The third field of the window_index and window_title parameters marks them page-only, so
  // assign_window_to_section receives only pid, section_id, cg_window_id and raise.
  OperationTable table = {
      row("get_workspace_state", read, {}, workspace_state),
      row("focus_app", write, {app_id, pid},
          [stopping](Workspace& workspace, const std::optional<std::string>& app, std::optional<std::int32_t> by_pid)
              -> OpReply { return focus_app(workspace, app, by_pid, stopping); }),
      row("assign_window_to_section", write,
          {{"pid", K::pid},
           section,
           {"cg_window_id", K::window_number},
           {"window_index", K::optional_u32, true},
           {"window_title", K::optional_text, true},
           {"raise", K::flag}},
          assign_window_to_section),
      row("unassign_app", write, {app_id, pid}, unassign_app),
      row("switch_layer", write, {screen, layer, {"raise", K::flag_default_true}}, switch_layer),
      row("add_layer", write, {screen, {"name", K::optional_text}}, add_layer),
      row("rename_layer", write, {screen, layer, name}, rename_layer),
      row("delete_layer", write, {screen, layer}, delete_layer),
      row("duplicate_layer", write, {screen, layer, {"copy_apps", K::flag}}, duplicate_layer),
      row("reorder_layers", write, {screen, {"order", K::index_list}}, reorder_layers),
      row("apply_section_template", write, {screen, layer, {"template_id", K::text}}, apply_section_template),
      row("set_section_frame", write,
          {section, {"x", K::number}, {"y", K::number}, {"width", K::number}, {"height", K::number}},
          set_section_frame),
      row("add_section", write, {screen, layer}, add_section),
      row("split_section", write, {section, {"axis", K::text}}, split_section),
      row("merge_sections", write, {{"keep_id", K::text}, {"absorb_id", K::text}}, merge_sections),
      row("delete_section", write, {section}, delete_section),
      row("rename_section", write, {section, name}, rename_section),
      row("set_section_shortcut", write, {section, {"shortcut_key", K::shortcut_key}}, set_section_shortcut),
      row("tile_section", read, {section}, tile_section),
      row("tile_layer", read, {screen, layer}, tile_layer),
      row("rehydrate_workspace", write, {},
          [stopping](Workspace& workspace) -> OpReply { return rehydrate_workspace(workspace, stopping); }),
      row("list_presets", none, {}, list_presets),
      row("save_preset", read, {name}, save_preset),
      row("apply_preset", write, {preset},
          [&intercept_cmd_tab, stopping](Workspace& workspace, const std::string& preset_id) -> OpReply {
            return apply_preset(workspace, preset_id, intercept_cmd_tab, stopping);
          }),
      row("rename_preset", none, {preset, name}, rename_preset),
      row("delete_preset", none, {preset}, delete_preset),
  };
  // The stop token is copied onto every row after building, so run_operation can pass it to the
  // lock wait.
  for (Operation& operation : table) operation.stopping = stopping;
  return table;
}

const Operation* find_operation(const OperationTable& table, std::string_view name) {
  for (const Operation& operation : table) {
    // Linear search; the first row with the name is returned, null when none matches.
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

std::vector<OpParam> params_read(const Operation& operation, bool page) {
  std::vector<OpParam> params;
  for (const OpParam& param : operation.params) {
    // The page reads every parameter; MCP skips page-only ones.
    if (page || !param.page_only) params.push_back(param);
  }
  return params;
}

const ArgValue* value_of(const Operation& operation, const ArgValues& values, std::string_view stem) {
  const std::vector<OpParam> passed = params_read(operation, false);
  // Stops at the shorter of the two lists. A stem that is page-only or not a parameter gives null.
  for (std::size_t i = 0; i < passed.size() && i < values.size(); ++i) {
    if (passed[i].stem == stem) return &values[i];
  }
  return nullptr;
}

Status check_values(const Operation& operation, const ArgValues& values) {
  const std::vector<OpParam> passed = params_read(operation, false);
  for (std::size_t i = 0; i < passed.size() && i < values.size(); ++i) {
    // Only window_number parameters are checked, and their alternative is std::uint32_t, so this
    // std::get matches.
    if (passed[i].kind == ParamKind::window_number && std::get<std::uint32_t>(values[i]) == 0) {
      return fail(std::string(kWindowNumberRequired));
    }
  }
  return {};
}

OpReply with_workspace_lock(Guarded<Workspace>& workspace, OpLock lock,
                            const std::function<OpReply(const OpTarget& target)>& work, std::stop_token stopping) {
  const auto stopped = [] { return fail(std::string(kProgramStopping)); };
  if (lock == OpLock::read) {
    auto view = workspace.read(stopping);
    // A view without the lock means the wait ended because stopping was requested, so `work` never
    // runs.
    if (!view.owns_lock()) return stopped();
    return work(OpTarget{nullptr, &*view});
  }
  if (lock == OpLock::write) {
    auto view = workspace.write(stopping);
    if (!view.owns_lock()) return stopped();
    // Under the write lock the same workspace is given as both the write and the read pointer, so
    // read-style code also works for write rows.
    return work(OpTarget{&*view, &*view});
  }
  // With no lock there is no wait to interrupt, so the stop signal is checked once before the
  // call.
  if (stopping.stop_requested()) return stopped();
  return work(OpTarget{});
}

OpReply run_operation(const Operation& operation, Guarded<Workspace>& workspace, const ArgValues& values) {
  // A row without a call fails before any lock is taken.
  if (!operation.call) return fail(std::string(operation.name) + " is not available in this build");
  return with_workspace_lock(
      workspace, operation.lock,
      [&](const OpTarget& target) {
        // Logged inside the lock, so the message appears only for calls that actually run.
        log::debug(kTarget, "operation running", {{"name", operation.name}});
        return operation.call(target, values);
      },
      operation.stopping);
}

}  // namespace korvanta
