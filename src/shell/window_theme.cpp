/*
 * Names a theme, gives that name as JSON text, and picks dark when the toolkit prefers dark or its
 * theme name ends in ":dark" or "-dark".
 */
#include "shell/window_theme.h"

#include "util/json_text.h"

namespace korvanta::shell {

std::string_view theme_name(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

std::string theme_json(Theme theme) { return lossy_compact_json_text(nlohmann::json(theme_name(theme))); }

Theme theme_from_toolkit(bool prefer_dark, std::string_view name) {
  if (prefer_dark || name.ends_with(":dark") || name.ends_with("-dark")) return Theme::dark;
  return Theme::light;
}

}  // namespace korvanta::shell
