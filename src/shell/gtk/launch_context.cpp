/*
 * Makes launch contexts that drop the CPU rendering variable, but only when this program set it.
 */
#include "shell/gtk/launch_context.h"

namespace korvanta::shell {

GAppLaunchContext* launch_context_for_the_user(bool set_by_the_program) {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (set_by_the_program) g_app_launch_context_unsetenv(context, kCpuRenderingVariable);
  return context;
}

}  // namespace korvanta::shell
