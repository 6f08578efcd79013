/*
 * Stands in for the real WorkspaceOperations. Every entry is a lambda that packs its arguments
 * into a JSON array and passes them to record. record works out which workspace lock the calling
 * thread holds, appends the call under mutex_, runs the on_call hook and then replies. Tests read
 * the log through calls() while server threads may still be recording.
 */
#pragma once
// A table of workspace operations that records each call (the operation, the values it was given
// and the workspace lock held during it) and answers {"op": name}.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/tools.h"

namespace korvanta::testing_support {

struct RecordedCall {
  std::string op;
  nlohmann::json args;  // the values handed to the operation, in order; absent optionals as null
  std::string lock;     // "none", "read" or "write"
};

// The table's lambdas capture this, so a copy of table still records into this object; the object
// must outlive every use of its table.
class RecordingOperations {
 public:
  explicit RecordingOperations(Guarded<Workspace>& workspace);

  mcp::WorkspaceOperations table;
  // Runs inside every operation, after the call is recorded (to block or throw in a test).
  std::function<void(const std::string& op)> on_call;

  // Returns a copy made under the mutex, so callers can iterate it while other threads keep
  // appending.
  std::vector<RecordedCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mcp::OpReply record(const std::string& op, nlohmann::json args);

  Guarded<Workspace>& workspace_;
  // mutable so that the const calls() can still lock it.
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

// Turns an absent optional into JSON null and a present one into its value, giving the null slots
// described for RecordedCall::args.
inline nlohmann::json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}
inline nlohmann::json optional_json(const std::optional<std::int32_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

inline RecordingOperations::RecordingOperations(Guarded<Workspace>& workspace) : workspace_(workspace) {
  using nlohmann::json;
  auto& t = table;
  t.get_workspace_state = [this](const Workspace&) { return record("get_workspace_state", json::array()); };
  // Generic lambdas with auto parameters take whatever argument types the WorkspaceOperations
  // function signatures declare.
  t.focus_app = [this](Workspace&, const auto& app_id, auto pid) {
    return record("focus_app", {optional_json(app_id), optional_json(pid)});
  };
  t.assign_window_to_section = [this](Workspace&, auto pid, const auto& section, auto cg, bool raise) {
    return record("assign_window_to_section", {pid, section, cg, raise});
  };
  t.unassign_app = [this](Workspace&, const auto& app_id, auto pid) {
    return record("unassign_app", {optional_json(app_id), optional_json(pid)});
  };
  t.switch_layer = [this](Workspace&, const auto& screen, auto index, bool raise) {
    return record("switch_layer", {screen, index, raise});
  };
  t.add_layer = [this](Workspace&, const auto& screen, const auto& name) {
    return record("add_layer", {screen, optional_json(name)});
  };
  t.rename_layer = [this](Workspace&, const auto& screen, auto index, const auto& name) {
    return record("rename_layer", {screen, index, name});
  };
  t.delete_layer = [this](Workspace&, const auto& screen, auto index) { return record("delete_layer", {screen, index}); };
  t.duplicate_layer = [this](Workspace&, const auto& screen, auto index, bool copy) {
    return record("duplicate_layer", {screen, index, copy});
  };
  t.reorder_layers = [this](Workspace&, const auto& screen, const auto& order) {
    return record("reorder_layers", {screen, order});
  };
  t.apply_section_template = [this](Workspace&, const auto& screen, auto index, const auto& id) {
    return record("apply_section_template", {screen, index, id});
  };
  t.set_section_frame = [this](Workspace&, const auto& section, double x, double y, double w, double h) {
    return record("set_section_frame", {section, x, y, w, h});
  };
  t.add_section = [this](Workspace&, const auto& screen, auto index) { return record("add_section", {screen, index}); };
  t.split_section = [this](Workspace&, const auto& section, const auto& axis) {
    return record("split_section", {section, axis});
  };
  t.merge_sections = [this](Workspace&, const auto& keep, const auto& absorb) {
    return record("merge_sections", {keep, absorb});
  };
  t.delete_section = [this](Workspace&, const auto& section) { return record("delete_section", {section}); };
  t.rename_section = [this](Workspace&, const auto& section, const auto& name) {
    return record("rename_section", {section, name});
  };
  t.set_section_shortcut = [this](Workspace&, const auto& section, auto key) {
    return record("set_section_shortcut", {section, key});
  };
  t.tile_section = [this](const Workspace&, const auto& section) { return record("tile_section", {section}); };
  t.tile_layer = [this](const Workspace&, const auto& screen, auto index) {
    return record("tile_layer", {screen, index});
  };
  t.rehydrate_workspace = [this](Workspace&) { return record("rehydrate_workspace", json::array()); };
  // list_presets receives no workspace at all, so the lock recorded for it shows whether the
  // caller held one anyway.
  t.list_presets = [this] { return record("list_presets", json::array()); };
  t.save_preset = [this](const Workspace&, const auto& name) { return record("save_preset", {name}); };
  t.apply_preset = [this](Workspace&, const auto& id) { return record("apply_preset", {id}); };
  t.rename_preset = [this](const auto& id, const auto& name) { return record("rename_preset", {id, name}); };
  t.delete_preset = [this](const auto& id) { return record("delete_preset", {id}); };
}

inline mcp::OpReply RecordingOperations::record(const std::string& op, nlohmann::json args) {
  // If a write lock can be taken, no one holds the workspace. If only a read lock can be taken, a
  // reader holds it. If neither can be taken, a writer does. Each probe lock is a temporary
  // released at the end of its condition, so nothing is held afterwards.
  std::string lock = "write";
  if (workspace_.try_write().owns_lock()) {
    lock = "none";
  } else if (workspace_.try_read().owns_lock()) {
    lock = "read";
  }
  {
    std::lock_guard guard(mutex_);
    calls_.push_back(RecordedCall{op, std::move(args), lock});
  }
  // The hook runs outside mutex_, so it can block on a latch without stalling calls() on other
  // threads. If it throws, the call has already been recorded.
  if (on_call) on_call(op);
  return nlohmann::json{{"op", op}};
}

}  // namespace korvanta::testing_support
