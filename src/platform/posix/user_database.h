#pragma once
// The user database of the running system.
#include "platform/os/user_database.h"

namespace korvanta::posix {

class SystemUserDatabase final : public os::UserDatabase {
 public:
  std::string home_directory() override;
};

}  // namespace korvanta::posix
