/*
 * Checks that theme_from_toolkit returns dark when the setting prefers dark, or when the theme
 * name ends in ":dark" or "-dark". It returns light for "dark" elsewhere in the name and for an
 * empty name. theme_json returns the theme as a quoted json string.
 */
#include "shell/window_theme.h"

#include <gtest/gtest.h>

namespace korvanta::shell {
namespace {

TEST(WindowTheme, IsDarkWhenTheSettingsPreferItOrTheThemeNamesItsDarkVariant) {
  struct Case {
    bool prefer_dark;
    std::string_view name;
    Theme theme;
  };
  const Case cases[] = {
      {false, "Adwaita", Theme::light},     {true, "Adwaita", Theme::dark},
      {false, "Adwaita:dark", Theme::dark}, {false, "Adwaita-dark", Theme::dark},
      {false, "Darkly", Theme::light},      {false, "Adwaita-dark-blue", Theme::light},
      {false, "", Theme::light},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme_from_toolkit(c.prefer_dark, c.name), c.theme) << c.prefer_dark << " " << c.name;
  }
  EXPECT_EQ(theme_json(Theme::light), "\"light\"");
  EXPECT_EQ(theme_json(Theme::dark), "\"dark\"");
}

}  // namespace
}  // namespace korvanta::shell
