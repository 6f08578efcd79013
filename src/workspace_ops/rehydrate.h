#pragma once
// Rehydration: brings the saved layout back to life. For the active layer of every screen it makes
// sure each assigned application runs (starting it when needed), waits until it shows a window, and
// moves the assigned window into its section. Also finds or starts an application by bundle id.
// Every wait runs on the platform clock and blocks the caller; each one ends as soon as `stop` (the
// program stopping) is requested, and the call then fails with kProgramStopping.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// The tool that starts an application by bundle identifier.
inline constexpr const char* kOpenTool = "/usr/bin/open";

// The pid of the first running application, in system order, whose bundle id is exactly this text
// ("" matches an application without one).
std::optional<std::int32_t> find_running_app(const std::string& bundle_id);

// A running application's pid at once; otherwise opens the application and waits up to 5 s for it.
Result<std::int32_t> launch_app_by_bundle_id(const std::string& bundle_id, std::stop_token stop = {});

// Runs "/usr/bin/open -b <bundle id>" (never through a shell) and waits up to 5 s for the process.
Result<std::int32_t> open_by_bundle_id(const std::string& bundle_id, std::stop_token stop = {});

// One line per assignment handled, in order; stores the pid found for each assignment and saves the
// workspace. Fails without Accessibility (before anything happens), on a failed save, and with
// kProgramStopping when `stop` ends a wait: the walk then ends where it was and nothing is saved,
// so workspace.json keeps what it held (the pids stored so far stay in `workspace` only).
Result<std::vector<std::string>> run_rehydrate(Workspace& workspace, std::stop_token stop = {});

// {"log": lines, "ok": true}, or the error of run_rehydrate.
Result<nlohmann::json> rehydrate_workspace(Workspace& workspace, std::stop_token stop = {});

}  // namespace korvanta
