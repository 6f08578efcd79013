#pragma once
// The end of a program that cannot go on: the message on standard error, then exit status 1. Only for
// faults that leave no usable program (a thread that must exist cannot be started, the window
// shell cannot be built); everything else is an error value.
#include <string_view>

namespace korvanta {

[[noreturn]] void fatal(std::string_view message);

}  // namespace korvanta
