/*
 * Getters and setters for the simulated home directory and user id, each taking the one mutex, so
 * reads and writes from different threads do not overlap.
 */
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

std::uint32_t SimUserDatabase::user_id() {
  std::lock_guard lock(mutex_);
  return user_id_;
}

void SimUserDatabase::set_user_id(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  user_id_ = id;
}

}  // namespace korvanta::sim
