/*
 * Turns one page message into a reply. handle_page_message parses the JSON, checks that the
 * calling window and its page address may call, then sends names beginning "shell:" to
 * shell_operation and every other name to the program's command hook. shell_operation reads typed
 * arguments and acts on the caller's own window through Shell, returning JSON text such as "null",
 * "true" or a theme. Each failure comes back as a Result error, which the page's call rejects
 * with, and exceptions from a command are caught and turned into such failures.
 */
#include "shell/channel.h"

#include <exception>

#include "shell/app_context.h"
#include "util/command_args.h"
#include "util/log.h"

namespace korvanta::shell {

namespace {

constexpr const char* kTarget = "korvanta_lib::shell";
constexpr std::string_view kShellPrefix = "shell:";

// Maps a failed status to its failure and success to the JSON text "null", for operations that
// return no value.
Result<std::string> no_value(const Status& status) {
  RETURN_IF_FAILED(status);
  return std::string("null");
}

// The shell's own operations. Window operations act on the caller's own window.
Result<std::string> shell_operation(Shell& shell, const UrlOpener& opener, const Caller& caller,
                                    const std::string& name, const nlohmann::json& args) {
  // The caller has already checked the prefix, so this strips exactly "shell:": "shell:show" gives
  // "show".
  const std::string op = name.substr(kShellPrefix.size());
  const std::string& label = caller.label;
  const CommandArgs arguments{name, args};
  if (op == "open") {
    auto url = text_arg(arguments, "url");
    RETURN_IF_FAILED(url);
    if (!open_allowed(*url)) return fail("Not allowed to open " + *url);
    // With no opener set, an allowed URL is not opened but the call still answers "null".
    return no_value(opener ? opener(*url) : Status{});
  }
  if (op == "emit") {
    auto event = text_arg(arguments, "event");
    RETURN_IF_FAILED(event);
    // A missing "payload" is sent as JSON null.
    shell.emit(*event, args.value("payload", nlohmann::json()));
    return std::string("null");
  }
  if (op == "show") return no_value(shell.show(label));
  if (op == "hide") return no_value(shell.hide(label));
  if (op == "set_focus") return no_value(shell.focus(label));
  if (op == "close") {
    shell.close(label);
    return std::string("null");
  }
  if (op == "set_position") {
    auto x = number_arg(arguments, "x");
    RETURN_IF_FAILED(x);
    auto y = number_arg(arguments, "y");
    RETURN_IF_FAILED(y);
    return no_value(shell.set_position(label, *x, *y));
  }
  if (op == "set_size") {
    auto width = number_arg(arguments, "width");
    RETURN_IF_FAILED(width);
    auto height = number_arg(arguments, "height");
    RETURN_IF_FAILED(height);
    return no_value(shell.set_size(label, *width, *height));
  }
  if (op == "set_ignore_cursor_events") {
    auto ignore = bool_arg(arguments, "ignore");
    RETURN_IF_FAILED(ignore);
    return no_value(shell.set_click_through(label, *ignore));
  }
  // Window effects (vibrancy) have nothing to draw with on this desktop: accepted, no change.
  if (op == "set_effects") return std::string("null");
  if (op == "is_visible") {
    auto visible = shell.is_visible(label);
    // An empty optional means no such window, unlike a known hidden window, which answers "false".
    if (!visible) return fail("No window labelled " + label);
    return std::string(*visible ? "true" : "false");
  }
  if (op == "theme") {
    auto theme = shell.theme(label);
    if (!theme) return fail("No window labelled " + label);
    return theme_json(*theme);
  }
  return fail("Command " + name + " not found");
}

}  // namespace

Result<std::string> handle_page_message(Shell& shell, const CommandHook& commands, const UrlOpener& opener,
                                        const Caller& caller, std::string_view message) {
  // Parsed without exceptions: invalid JSON yields a discarded value rather than throwing, and the
  // next check rejects it.
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    return fail("Malformed command message");
  }
  const std::string name = parsed["cmd"].get<std::string>();
  // A missing "args" and "args": null both become an empty object; any other non-object, such as
  // an array, is malformed.
  nlohmann::json args = parsed.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) return fail("Malformed command message");

  // Checked after parsing so the refusal can log the command's name; both the window label and the
  // page's address must pass.
  if (!window_may_call(caller.label) || !is_app_url(caller.page_url)) {
    log::warn(kTarget, "Refused a command from a page without permission",
              {{"command", name}, {"label", caller.label}, {"url", caller.page_url}});
    return fail("Command " + name + " not allowed");
  }
  // Nothing a command throws may leave here: it would unwind through the web view's signal and the
  // event loop and end the program. It becomes this command's rejection; the others go on.
  try {
    // Shell operations are matched first, so the hook never sees a "shell:" name.
    if (name.starts_with(kShellPrefix)) return shell_operation(shell, opener, caller, name, args);
    if (commands) {
      // A hook that returns no value has no such command, which falls through to "not found"
      // below.
      if (auto reply = commands(caller, name, args)) return *reply;
    }
  } catch (const std::exception& e) {
    log::error(kTarget, "command failed with an exception", {{"command", name}, {"error", e.what()}});
    return fail("Command " + name + " failed: " + e.what());
  } catch (...) {
    log::error(kTarget, "command failed with an exception", {{"command", name}});
    return fail("Command " + name + " failed");
  }
  return fail("Command " + name + " not found");
}

}  // namespace korvanta::shell
