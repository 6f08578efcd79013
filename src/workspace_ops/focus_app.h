#pragma once
// Focusing an assigned window by assignment id or pid, starting its application when the assignment
// has no pid. The caller holds the workspace write lock.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// `pid` wins over `app_id`. The reply holds cg_window_id, ok and the pid focused. `stop` ends the
// wait for a starting application (kProgramStopping).
Result<nlohmann::json> focus_app(Workspace& workspace, const std::optional<std::string>& app_id,
                                 std::optional<std::int32_t> pid, std::stop_token stop = {});

}  // namespace korvanta
