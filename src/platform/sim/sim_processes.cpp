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

std::vector<std::vector<std::string>> SimApplications::process_calls() const {
  std::lock_guard lock(mutex_);
  return process_calls_;
}

Result<os::ExitStatus> SimApplications::run(const std::string& path,
                                            const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> call{path};
  call.insert(call.end(), arguments.begin(), arguments.end());
  process_calls_.push_back(std::move(call));
  if (spawn_error_) return fail(*spawn_error_);
  if (auto scripted = exit_statuses_.find(path); scripted != exit_statuses_.end()) return scripted->second;
  if (path == "/usr/bin/open" && arguments.size() == 2 && arguments[0] == "-b") {
    const SimBundle* bundle = bundle_by_id(arguments[1]);
    if (!bundle) return os::ExitStatus{false, 1};
    start_launch(*bundle);
  }
  return os::ExitStatus{};
}

Status SimApplications::spawn_detached(const std::string& path, const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> call{path};
  call.insert(call.end(), arguments.begin(), arguments.end());
  process_calls_.push_back(std::move(call));
  if (spawn_error_) return fail(*spawn_error_);
  return {};
}

}  // namespace korvanta::sim
