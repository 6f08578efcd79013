#pragma once
// Errors are values in the helper too: what an operation made, or the English text that says why not.
// The helper shares no code with the main program, so it keeps this one alias of its own.
#include <expected>
#include <string>

namespace korvanta::menu {

template <class T>
using Outcome = std::expected<T, std::string>;

}  // namespace korvanta::menu
