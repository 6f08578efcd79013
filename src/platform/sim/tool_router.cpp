/*
 * Routes each child-process call by its exact path: a path in the simulated tool set goes to the
 * simulated processes and any other to the real ones, while own_executable always asks the real
 * side.
 */
#include "platform/sim/tool_router.h"

namespace korvanta::sim {

os::Processes& ToolRouter::pick(const std::string& path) {
  // The match is on the exact string, so a tool reached through another spelling of its path runs
  // for real.
  return simulated_tools_.contains(path) ? *simulated_ : *real_;
}

Result<os::ExitStatus> ToolRouter::run(const std::string& path, const std::vector<std::string>& arguments) {
  return pick(path).run(path, arguments);
}

Result<os::CapturedRun> ToolRouter::run_capturing_output(const std::string& path,
                                                         const std::vector<std::string>& arguments) {
  return pick(path).run_capturing_output(path, arguments);
}

Result<std::int32_t> ToolRouter::spawn_detached(const std::string& path, const std::vector<std::string>& arguments) {
  return pick(path).spawn_detached(path, arguments);
}

Result<std::string> ToolRouter::own_executable() { return real_->own_executable(); }

}  // namespace korvanta::sim
