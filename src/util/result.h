#pragma once
// Errors are values: an operation returns what it made or the English message that says why not.
//
// RETURN_IF_FAILED(expr) passes a failure on unchanged: when expr (a Result, a Status or a variable
// holding one) holds an error, the enclosing function returns fail(that error); otherwise it goes on.
// expr is evaluated once. Where the message gains context on its way up, write the check out:
//   if (!saved) return fail("could not save the workspace: " + saved.error());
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

#define RETURN_IF_FAILED(expr)                                                                      \
  do {                                                                                              \
    if (auto&& korvanta_result_ = (expr); !korvanta_result_) return fail(korvanta_result_.error()); \
  } while (false)
