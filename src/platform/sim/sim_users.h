#pragma once
#include <mutex>
#include <string>

#include "platform/os/user_database.h"

namespace korvanta::sim {

// The user database: a home directory for the real user, or none ("", the default), so that no
// test ever reaches the home directory of the account that runs it.
class SimUserDatabase final : public os::UserDatabase {
 public:
  std::string home_directory() override;
  void set_home_directory(std::string home);

 private:
  std::mutex mutex_;
  std::string home_;
};

}  // namespace korvanta::sim
