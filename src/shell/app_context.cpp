/*
 * Builds the shell's fixed configuration from constants and supplies the string checks that decide
 * which page addresses, calling windows and opened links are accepted. The builder yields the
 * product identity, one settings window hidden at start, the content security policy and the icon;
 * the other functions only inspect their arguments.
 */
#include "shell/app_context.h"

#include <array>
#include <cctype>

namespace korvanta::shell {

namespace {

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
    "connect-src 'self'";

// Casting to unsigned char keeps std::isalnum defined for bytes above 127.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

AppContext build_app_context() {
  AppContext context;
  context.product = {
      .name = "Korvanta",
      .version = "0.1.0",
      .identifier = "app.korvanta.desktop",
      .package_name = "korvanta",
      .description = "Keyboard-driven window management with MCP control",
  };
  WindowOptions settings;
  settings.label = std::string(kSettingsLabel);
  settings.title = "Korvanta Settings";
  settings.page = "index.html";
  settings.width = 980;
  settings.height = 680;
  settings.visible = false;
  context.windows.push_back(settings);
  // The command channel is the webview's message handler, which no network origin reaches, so
  // the policy needs no further connect source.
  context.content_security_policy = std::string(kContentSecurityPolicy);
  context.icon = window_icon();
  return context;
}

std::string app_page_url(std::string_view page) {
  std::string url(kAppOrigin);
  if (!page.starts_with('/')) url += '/';
  url += page;
  return url;
}

bool is_app_url(std::string_view url) {
  return url.starts_with(kAppOrigin) && (url.size() == kAppOrigin.size() || url[kAppOrigin.size()] == '/');
}

bool window_may_call(std::string_view label) {
  return label == kSettingsLabel || label.starts_with("overlay-");
}

bool open_allowed(std::string_view url) {
  constexpr std::array<std::string_view, 4> kSchemes = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view scheme : kSchemes) {
    if (!url.starts_with(scheme)) continue;
    std::string_view rest = url.substr(scheme.size());
    std::size_t word = 0;
    while (word < rest.size() && is_word_char(rest[word])) ++word;
    // With no word character at all after the scheme, as in "tel:+1", the URL is refused at once.
    if (word == 0) return false;
    // At least one more character after the first word character (line breaks do not count).
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] != '\n' && rest[i] != '\r') return true;
    }
    return false;
  }
  return false;
}

}  // namespace korvanta::shell
