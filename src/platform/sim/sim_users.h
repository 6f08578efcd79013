#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/os/user_database.h"

namespace korvanta::sim {

// The user database: a home directory for the real user, or none ("", the default), so that no
// test ever reaches the home directory of the account that runs it; user id 501 unless told otherwise.
class SimUserDatabase final : public os::UserDatabase {
 public:
  std::string home_directory() override;
  void set_home_directory(std::string home);
  std::uint32_t user_id() override;
  void set_user_id(std::uint32_t id);

 private:
  std::mutex mutex_;
  std::string home_;
  std::uint32_t user_id_ = 501;
};

}  // namespace korvanta::sim
