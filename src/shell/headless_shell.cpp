/*
 * Plays the Shell's main-thread window requests against an in-memory map of windows keyed by
 * label. Each changing request goes through begin, which logs "request label" and then either
 * fails or hands back the window to change; is_visible_now and theme_now read without logging.
 * Focus changes all pass through set_focused, so a page hears only real changes, and
 * HeadlessOverlay logs its calls through work posted to the shell.
 */
#include "shell/headless_shell.h"

namespace korvanta::shell {

HeadlessShell::HeadlessShell(os::Clock& clock, AppContext context) : Shell(clock), context_(std::move(context)) {}

// The loop ends once a drain runs nothing, so work that keeps posting keeps it going; delayed work
// not yet due stays queued when run returns.
int HeadlessShell::run(std::function<void(Shell&)> setup) {
  for (const WindowOptions& options : context_.windows) {
    (void)create_registered(options);
  }
  if (setup) setup(*this);
  while (pump() > 0) {
  }
  return exit_code_.value_or(0);
}

// Only records the code: the run loop does not stop for it, and run returns the last code asked
// for.
void HeadlessShell::exit(int code) {
  requests.push_back("exit " + std::to_string(code));
  exit_code_ = code;
}

std::optional<HeadlessWindow> HeadlessShell::window(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// The injected failure is looked up before the label, so a test can make a request fail even for
// an unknown window; the request is logged either way.
Result<HeadlessWindow*> HeadlessShell::begin(const std::string& request, const std::string& label) {
  const std::string entry = request + " " + label;
  requests.push_back(entry);
  if (auto it = failures.find(entry); it != failures.end()) return fail(it->second);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("No window labelled " + label);
  return &it->second;
}

// An unset position starts at 0,0, and the new window takes the focus from the others only when it
// is created both visible and focused.
Status HeadlessShell::create_window_now(const WindowOptions& options) {
  const std::string entry = "create " + options.label;
  requests.push_back(entry);
  if (auto it = failures.find(entry); it != failures.end()) return fail(it->second);
  if (windows_.contains(options.label)) return fail("A window labelled " + options.label + " exists already");
  HeadlessWindow window;
  window.options = options;
  window.visible = options.visible;
  window.x = options.x.value_or(0);
  window.y = options.y.value_or(0);
  window.width = options.width;
  window.height = options.height;
  windows_.emplace(options.label, window);
  if (options.visible && options.focused) focus_only(options.label);
  return {};
}

// Reports only real changes: focusing an already focused window tells its page nothing.
void HeadlessShell::set_focused(HeadlessWindow& window, bool focused) {
  if (window.focused == focused) return;
  window.focused = focused;
  window_focus_changed(window.options.label, focused);
}

// Others lose the focus first, in label order, then the target gains it: with b focused,
// focus_only("a") reports b losing it before a gaining it. An unknown label only clears the focus.
void HeadlessShell::focus_only(const std::string& label) {
  for (auto& [other_label, other] : windows_) {
    if (other_label != label) set_focused(other, false);
  }
  if (auto it = windows_.find(label); it != windows_.end()) set_focused(it->second, true);
}

void HeadlessShell::set_theme(Theme theme) { set_desktop_theme(theme); }

Status HeadlessShell::show_now(const std::string& label) {
  auto window = begin("show", label);
  RETURN_IF_FAILED(window);
  (*window)->visible = true;
  return {};
}

// A hidden window gives up the focus, and no other window takes it in its place.
Status HeadlessShell::hide_now(const std::string& label) {
  auto window = begin("hide", label);
  RETURN_IF_FAILED(window);
  (*window)->visible = false;
  set_focused(**window, false);
  return {};
}

Status HeadlessShell::focus_now(const std::string& label) {
  auto window = begin("focus", label);
  RETURN_IF_FAILED(window);
  focus_only(label);
  return {};
}

Status HeadlessShell::set_position_now(const std::string& label, double x, double y) {
  auto window = begin("set_position", label);
  RETURN_IF_FAILED(window);
  (*window)->x = x;
  (*window)->y = y;
  return {};
}

Status HeadlessShell::set_size_now(const std::string& label, double width, double height) {
  auto window = begin("set_size", label);
  RETURN_IF_FAILED(window);
  (*window)->width = width;
  (*window)->height = height;
  return {};
}

Status HeadlessShell::set_click_through_now(const std::string& label, bool click_through) {
  auto window = begin("set_click_through", label);
  RETURN_IF_FAILED(window);
  (*window)->click_through = click_through;
  return {};
}

Status HeadlessShell::set_effects_now(const std::string& label, const std::vector<std::string>& effects) {
  auto window = begin("set_effects", label);
  RETURN_IF_FAILED(window);
  (*window)->effects = effects;
  return {};
}

// A close that fails, for an unknown label or an injected failure, is dropped silently and the
// window stays.
void HeadlessShell::close_now(const std::string& label) {
  if (begin("close", label)) windows_.erase(label);
}

std::optional<bool> HeadlessShell::is_visible_now(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.visible;
}

std::optional<Theme> HeadlessShell::theme_now(const std::string& label) {
  if (!windows_.contains(label)) return std::nullopt;
  return desktop_theme();
}

void HeadlessShell::emit_now(const std::string& event, const std::string& payload_json) {
  events.emplace_back(event, payload_json);
}

void HeadlessShell::emit_to_now(const std::string& label, const std::string& event, const std::string& payload_json) {
  if (windows_.contains(label)) window_events.push_back({label, event, payload_json});
}

// The entry is added only when the posted work runs, so it takes its place among the window
// requests in the order they reach the main thread.
void HeadlessOverlay::record(std::string request) {
  shell_.post([&shell = shell_, request = std::move(request)] { shell.requests.push_back(request); });
}

Status HeadlessOverlay::show_overlay_windows(bool click_through, std::uint64_t) {
  record(click_through ? "show_overlay_windows click_through" : "show_overlay_windows interactive");
  return {};
}

void HeadlessOverlay::take_keyboard(std::uint64_t) { record("take_keyboard"); }

void HeadlessOverlay::hide_overlay_windows() { record("hide_overlay_windows"); }

// Logs the same text as hide_overlay_windows, so the log does not tell the two apart.
void HeadlessOverlay::hide_after_dismissal() { record("hide_overlay_windows"); }

}  // namespace korvanta::shell
