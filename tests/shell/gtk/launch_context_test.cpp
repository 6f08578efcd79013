// The environment a program opened for the user starts in (GIO passes a launch context's
// environment to the program it launches).
#include "shell/gtk/launch_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvanta::shell {
namespace {

std::optional<std::string> text(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The value of `name` in the environment a program launched with `context` gets.
std::optional<std::string> launched_with(GAppLaunchContext* context, const char* name) {
  gchar** environment = g_app_launch_context_get_environment(context);
  std::optional<std::string> value = text(g_environ_getenv(environment, name));
  g_strfreev(environment);
  return value;
}

TEST(LaunchContext, AProgramOpenedForTheUserGetsTheUsersRendererSettingNeverTheProgramsOwn) {
  struct Case {
    const char* value;  // the renderer setting in this process's environment
    bool set_by_the_program;
    std::optional<std::string> launched_gets;
  };
  const Case cases[] = {
      {"1", true, std::nullopt},
      {"1", false, "1"},
  };
  const std::optional<std::string> kept = text(g_getenv(kCpuRenderingVariable));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.set_by_the_program ? " set by the program" : " set by the user"));
    g_setenv(kCpuRenderingVariable, c.value, TRUE);
    GAppLaunchContext* context = launch_context_for_the_user(c.set_by_the_program);
    EXPECT_EQ(launched_with(context, kCpuRenderingVariable), c.launched_gets);
    EXPECT_EQ(launched_with(context, "PATH"), text(g_getenv("PATH")));  // the rest as it is
    EXPECT_STREQ(g_getenv(kCpuRenderingVariable), c.value);  // the program's own web processes still get it
    g_object_unref(context);
  }
  if (kept) {
    g_setenv(kCpuRenderingVariable, kept->c_str(), TRUE);
  } else {
    g_unsetenv(kCpuRenderingVariable);
  }
}

}  // namespace
}  // namespace korvanta::shell
