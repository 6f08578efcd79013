#pragma once
// Real child processes, for the running program: posix_spawn with an argument vector and the
// program's environment, waits for exactly the child that was started (so other waits in the
// process are untouched), and a reaper thread per detached child that collects it when it ends.
#include "platform/os/processes.h"
#include "platform/os/time.h"

namespace korvanta::posix {

class SystemProcesses final : public os::Processes {
 public:
  // Reaper threads are started through `threads`.
  explicit SystemProcesses(os::Threads& threads) : threads_(&threads) {}

  Result<os::ExitStatus> run(const std::string& path, const std::vector<std::string>& arguments) override;
  Result<os::CapturedRun> run_capturing_output(const std::string& path,
                                               const std::vector<std::string>& arguments) override;
  Result<std::int32_t> spawn_detached(const std::string& path, const std::vector<std::string>& arguments) override;
  Result<std::string> own_executable() override;

 private:
  os::Threads* threads_;
};

}  // namespace korvanta::posix
