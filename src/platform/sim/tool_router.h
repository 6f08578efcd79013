#pragma once
// Child processes for the program on a simulated desktop: the system tools that only the simulated
// desktop can answer (the macOS ones this system lacks) go to it, every other program (the
// program's own helper, pkill) runs for real, and the executable path is the real one.
#include <set>
#include <string>

#include "platform/os/processes.h"

namespace korvanta::sim {

class ToolRouter final : public os::Processes {
 public:
  ToolRouter(os::Processes& real, os::Processes& simulated, std::set<std::string> simulated_tools)
      : real_(&real), simulated_(&simulated), simulated_tools_(std::move(simulated_tools)) {}

  Result<os::ExitStatus> run(const std::string& path, const std::vector<std::string>& arguments) override;
  Result<os::CapturedRun> run_capturing_output(const std::string& path,
                                               const std::vector<std::string>& arguments) override;
  Result<std::int32_t> spawn_detached(const std::string& path, const std::vector<std::string>& arguments) override;
  Result<std::string> own_executable() override;

 private:
  os::Processes& pick(const std::string& path);

  os::Processes* real_;
  os::Processes* simulated_;
  std::set<std::string> simulated_tools_;
};

}  // namespace korvanta::sim
