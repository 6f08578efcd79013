// Child processes on the simulated desktop: nothing is run. Each call is recorded; opening a bundle
// by id starts the installed simulated application.
#include "platform/sim/sim_applications.h"

namespace korvanta::sim {

void SimApplications::fail_spawn(const std::string& message) {
  std::lock_guard lock(mutex_);
  spawn_error_ = message;
}

void SimApplications::set_exit_status(const std::string& path, os::ExitStatus status) {
  std::lock_guard lock(mutex_);
  exit_statuses_[path] = status;
}

void SimApplications::set_output(const std::string& path, std::string output) {
  std::lock_guard lock(mutex_);
  outputs_[path] = std::move(output);
}

void SimApplications::set_own_executable(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  own_executable_ = std::move(path);
}

std::vector<std::vector<std::string>> SimApplications::process_calls() const {
  std::lock_guard lock(mutex_);
  return process_calls_;
}

// Goes through the same recording and scripting as run_capturing_output and drops the output; a
// spawn failure passes through as a failure.
Result<os::ExitStatus> SimApplications::run(const std::string& path,
                                            const std::vector<std::string>& arguments) {
  auto captured = run_capturing_output(path, arguments);
  RETURN_IF_FAILED(captured);
  return captured->status;
}

Result<os::CapturedRun> SimApplications::run_capturing_output(const std::string& path,
                                                              const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  // The call is recorded as path then arguments before any failure check, so failed spawns still
  // appear in process_calls.
  std::vector<std::string> call{path};
  call.insert(call.end(), arguments.begin(), arguments.end());
  process_calls_.push_back(std::move(call));
  // Once a spawn error is scripted, it is returned for every later run or spawn.
  if (spawn_error_) return fail(*spawn_error_);
  os::CapturedRun result;
  if (auto scripted = outputs_.find(path); scripted != outputs_.end()) result.output = scripted->second;
  // A scripted exit status wins and skips the bundle launch below; scripted output is kept either
  // way.
  if (auto scripted = exit_statuses_.find(path); scripted != exit_statuses_.end()) {
    result.status = scripted->second;
    return result;
  }
  // Only the exact form open -b <id> starts an app. An unknown id gives exit status {false, 1}
  // with any scripted output, and a known one is launched and reported with the default status.
  if (path == "/usr/bin/open" && arguments.size() == 2 && arguments[0] == "-b") {
    const SimBundle* bundle = bundle_by_id(arguments[1]);
    if (!bundle) return os::CapturedRun{os::ExitStatus{false, 1}, result.output};
    start_launch(*bundle);
  }
  return result;
}

Result<std::int32_t> SimApplications::spawn_detached(const std::string& path,
                                                     const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> call{path};
  call.insert(call.end(), arguments.begin(), arguments.end());
  process_calls_.push_back(std::move(call));
  if (spawn_error_) return fail(*spawn_error_);
  // Child ids rise by one per successful spawn; a failed spawn uses none.
  return next_child_pid_++;
}

Result<std::string> SimApplications::own_executable() {
  std::lock_guard lock(mutex_);
  if (!own_executable_) return fail("No such file or directory");
  return *own_executable_;
}

}  // namespace korvanta::sim
