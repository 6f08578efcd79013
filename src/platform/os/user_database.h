#pragma once
#include <cstdint>
#include <string>

namespace korvanta::os {

// The system user database.
class UserDatabase {
 public:
  virtual ~UserDatabase() = default;
  // The home directory of the entry for the process's real user id; "" when there is none.
  virtual std::string home_directory() = 0;
  // The process's real user id.
  virtual std::uint32_t user_id() = 0;
};

}  // namespace korvanta::os
