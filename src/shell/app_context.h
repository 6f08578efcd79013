#pragma once
// The window shell's static configuration: the product's identity, the windows that exist from
// the start, the content security policy of the page, the windows' icon and who may call into the
// program.
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "shell/window_icon.h"

namespace korvanta::shell {

struct ProductIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
};

struct AppContext {
  ProductIdentity product;
  std::vector<WindowOptions> windows;  // created by the shell before set-up runs
  std::string content_security_policy;
  WindowIcon icon;  // the default icon of every window
};

// The program's own scheme: pages are served from "korvanta://localhost/".
inline constexpr std::string_view kAppScheme = "korvanta";
inline constexpr std::string_view kAppOrigin = "korvanta://localhost";
inline constexpr std::string_view kSettingsLabel = "settings";

// Built from constants only.
AppContext build_app_context();

// The URL a window's page is loaded from ("index.html" -> "korvanta://localhost/index.html").
std::string app_page_url(std::string_view page);
// Whether a URL belongs to the app's scheme; pages may never navigate anywhere else.
bool is_app_url(std::string_view url);
// Only the settings window and the overlay windows ("overlay-" and anything after it) may call
// commands or the shell's own operations.
bool window_may_call(std::string_view label);
// The "open" rule for links and the shell's open operation: "mailto:", "tel:", "http://" or
// "https://", then at least one letter, digit or underscore, then at least one more character.
bool open_allowed(std::string_view url);

}  // namespace korvanta::shell
