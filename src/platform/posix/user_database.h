#pragma once
// The user database of the running system.
#include "platform/os/user_database.h"

namespace korvanta::posix {

class SystemUserDatabase final : public os::UserDatabase {
 public:
  std::string home_directory() override;
  std::uint32_t user_id() override;
};

}  // namespace korvanta::posix
