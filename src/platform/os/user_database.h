#pragma once
#include <string>

namespace korvanta::os {

// The system user database.
class UserDatabase {
 public:
  virtual ~UserDatabase() = default;
  // The home directory of the entry for the process's real user id; "" when there is none.
  virtual std::string home_directory() = 0;
};

}  // namespace korvanta::os
