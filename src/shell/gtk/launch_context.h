#pragma once
// The environment of a program opened for the user (a link's browser, a mail client). The program
// sets WebKit's renderer setting in its own environment so that the web processes it starts, which
// inherit that environment, paint on the CPU; a program opened for the user would inherit it too,
// and is to start as the user would start it instead.
#include <gio/gio.h>

namespace korvanta::shell {

// WebKit's renderer setting: at "1", a web process paints its pages on the CPU.
inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// A context to launch a program for the user with: this process's environment, without the
// renderer setting when the program set it (`set_by_the_program`); a value the user set is kept.
// The caller unrefs it.
GAppLaunchContext* launch_context_for_the_user(bool set_by_the_program);

}  // namespace korvanta::shell
