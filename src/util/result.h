#pragma once
// Errors are values: an operation returns what it made or the English message that says why not.
#include <expected>
#include <string>

namespace korvanta {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace korvanta
