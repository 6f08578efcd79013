#pragma once
// A window's colour theme as the page is told it ("light" or "dark"), and how the desktop's
// toolkit settings decide it: dark when the settings prefer a dark variant of the theme, or when
// the theme's name names its dark variant ("Adwaita:dark", "Adwaita-dark"); light otherwise.
#include <string>
#include <string_view>

namespace korvanta::shell {

enum class Theme { light, dark };

// "light" or "dark".
std::string_view theme_name(Theme theme);
// The name as JSON text, as the page receives it.
std::string theme_json(Theme theme);

Theme theme_from_toolkit(bool prefer_dark, std::string_view theme_name);

}  // namespace korvanta::shell
