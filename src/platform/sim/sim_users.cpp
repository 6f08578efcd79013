#include "platform/sim/sim_users.h"

namespace korvanta::sim {

std::string SimUserDatabase::home_directory() {
  std::lock_guard lock(mutex_);
  return home_;
}

void SimUserDatabase::set_home_directory(std::string home) {
  std::lock_guard lock(mutex_);
  home_ = std::move(home);
}

}  // namespace korvanta::sim
