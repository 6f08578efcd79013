#pragma once
// The five preset operations. Each answers a JSON object with "ok" true and its own keys, or the
// error text. None of them locks the workspace: callers take the read lock for save_preset and the
// write lock for apply_preset. Writes of presets.json are serialised by the file's own mutex.
#include <atomic>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// "presets": the summaries in file order.
Result<nlohmann::json> list_presets();

// Appends a copy of `workspace` under `name` (kept as given, not made unique); "preset": its summary.
Result<nlohmann::json> save_preset(const Workspace& workspace, const std::string& name);

// Renames the first preset with the id; "preset": its summary after the rename.
Result<nlohmann::json> rename_preset(const std::string& preset_id, const std::string& name);

// Removes every preset with the id.
Result<nlohmann::json> delete_preset(const std::string& preset_id);

// Replaces `workspace` by the preset's, fitted to the current displays, saves it and rehydrates it.
// The preset's Cmd+Tab setting goes into `intercept_cmd_tab` (the flag the interceptor reads) as
// the workspace is replaced, so the running interceptor and the workspace never disagree.
// "log": the rehydration's lines (empty when it cannot run); "preset_id": the id passed in. When
// `stop` cuts the rehydration short the answer is kProgramStopping; the preset stays applied and
// saved.
Result<nlohmann::json> apply_preset(Workspace& workspace, const std::string& preset_id,
                                    std::atomic<bool>& intercept_cmd_tab, std::stop_token stop = {});

}  // namespace korvanta
