/*
 * Runs each window request at once on the main thread, or posts it as a closure that logs its own
 * failure, while a mutex-guarded map from label to shown answers questions from other threads. A
 * create, show or hide updates that map before the posted work runs. The posted work corrects the
 * map when it fails: a failed create takes its label out, and a failed show or hide reads back
 * what the window really is. Events are turned into JSON text on the caller's thread and posted.
 * Theme and focus notices go straight to one window's page.
 */
#include "shell/shell.h"

#include "util/json_text.h"
#include "util/log.h"

namespace korvanta::shell {

namespace {
constexpr const char* kTarget = "korvanta_lib::shell";
}

Shell::Shell(os::Clock& clock) : queue_(clock) {}

Status Shell::request(const char* what, const std::string& label, std::function<Status()> work) {
  // On the main thread the caller gets the work's own status. Elsewhere the closure is posted and
  // success comes back at once, so an off-thread caller learns of a failure only from the log.
  if (on_main_thread()) return work();
  post([what, label, work = std::move(work)] {
    Status status = work();
    if (!status) log::warn(kTarget, "Window request failed", {{"request", what}, {"label", label}, {"error", status.error()}});
  });
  return {};
}

bool Shell::enrol(const WindowOptions& options) {
  std::lock_guard lock(registry_mutex_);
  // emplace leaves an existing entry untouched and reports false, so a duplicate label is refused
  // and the visibility it had is kept.
  return registry_.emplace(options.label, options.visible).second;
}

void Shell::note_visible(const std::string& label, bool visible) {
  std::lock_guard lock(registry_mutex_);
  // Unknown labels are ignored, so a show or hide for a closed or never-created label adds nothing
  // to the registry.
  if (auto it = registry_.find(label); it != registry_.end()) it->second = visible;
}

void Shell::window_hidden(const std::string& label) { note_visible(label, false); }

Status Shell::create_enrolled(const WindowOptions& options) {
  Status created = create_window_now(options);
  // Taking the label out lets the same label be created again, and stops is_visible answering for
  // a window that does not exist.
  if (!created) unregister(options.label);
  return created;
}

Status Shell::create_registered(const WindowOptions& options) {
  if (!enrol(options)) return fail("A window labelled " + options.label + " exists already");
  return create_enrolled(options);
}

void Shell::unregister(const std::string& label) {
  std::lock_guard lock(registry_mutex_);
  registry_.erase(label);
}

Status Shell::create_window(const WindowOptions& options) {
  if (on_main_thread()) return create_registered(options);
  // Enrolling before posting means a second create of the same label, from any thread, fails at
  // once. It also means is_visible answers from the requested visibility before the window exists.
  if (!enrol(options)) return fail("A window labelled " + options.label + " exists already");
  post([this, options] {
    Status created = create_enrolled(options);
    if (created) return;
    // Unlike request(), this prefixes the error with "create <label>: ".
    log::warn(kTarget, "Window request failed",
              {{"request", "create"}, {"label", options.label}, {"error", "create " + options.label + ": " + created.error()}});
  });
  return {};
}

Status Shell::visibility_request(const char* what, const std::string& label, bool visible) {
  // Noting this first lets an off-thread reader see the request at once: a hide from a worker,
  // then is_visible from that worker, answers false before the main thread has hidden anything.
  note_visible(label, visible);
  return request(what, label, [this, label, visible] {
    Status status = visible ? show_now(label) : hide_now(label);
    // A window the implementation cannot report on is recorded as not shown.
    if (!status) note_visible(label, is_visible_now(label).value_or(false));
    return status;
  });
}

Status Shell::show(const std::string& label) { return visibility_request("show", label, true); }

Status Shell::hide(const std::string& label) { return visibility_request("hide", label, false); }

Status Shell::focus(const std::string& label) {
  return request("focus", label, [this, label] { return focus_now(label); });
}

Status Shell::set_position(const std::string& label, double x, double y) {
  return request("set_position", label, [this, label, x, y] { return set_position_now(label, x, y); });
}

Status Shell::set_size(const std::string& label, double width, double height) {
  return request("set_size", label, [this, label, width, height] { return set_size_now(label, width, height); });
}

Status Shell::set_click_through(const std::string& label, bool click_through) {
  return request("set_click_through", label,
                 [this, label, click_through] { return set_click_through_now(label, click_through); });
}

Status Shell::set_effects(const std::string& label, const std::vector<std::string>& effects) {
  return request("set_effects", label, [this, label, effects] { return set_effects_now(label, effects); });
}

void Shell::close(const std::string& label) {
  // The label leaves the registry at once, even though the close itself is only posted, so
  // window_labels and is_visible stop naming it immediately.
  unregister(label);
  queue_.post_later([this, label] { close_now(label); });
}

std::optional<bool> Shell::is_visible(const std::string& label) {
  // On the main thread the answer comes from the implementation, not from the registry.
  if (on_main_thread()) return is_visible_now(label);
  std::lock_guard lock(registry_mutex_);
  auto it = registry_.find(label);
  if (it == registry_.end()) return std::nullopt;
  return it->second;
}

std::optional<Theme> Shell::theme(const std::string& label) {
  if (on_main_thread()) return theme_now(label);
  std::lock_guard lock(registry_mutex_);
  if (!registry_.contains(label)) return std::nullopt;
  // Off the main thread, every registered window answers with the desktop theme rather than its
  // own.
  return desktop_theme_.load();
}

std::vector<std::string> Shell::window_labels() const {
  std::lock_guard lock(registry_mutex_);
  std::vector<std::string> labels;
  labels.reserve(registry_.size());
  // std::map iterates in key order, so the labels come out sorted by byte.
  for (const auto& [label, _] : registry_) labels.push_back(label);
  return labels;
}

void Shell::emit(const std::string& event, const nlohmann::json& payload) {
  // The payload is serialised here on the calling thread, so the posted closure carries only text.
  post([this, event, text = lossy_compact_json_text(payload)] { emit_now(event, text); });
}

void Shell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  post([this, event, text = lossy_compact_json_text(payload)] { emit_now(event, text); });
}

void Shell::window_theme_changed(const std::string& label, Theme theme) {
  emit_to_now(label, kThemeChangedEvent, theme_json(theme));
}

void Shell::set_desktop_theme(Theme theme) {
  // An unchanged theme sends nothing, so repeated toolkit notices of the same theme do not reach
  // the pages.
  if (theme == desktop_theme_.load()) return;
  desktop_theme_.store(theme);
  // window_labels returns a copy taken under the lock, so the mutex is not held while each page is
  // told.
  for (const std::string& label : window_labels()) window_theme_changed(label, theme);
}

void Shell::window_focus_changed(const std::string& label, bool focused) {
  // The payload is the bare JSON literal true or false.
  emit_to_now(label, kFocusChangedEvent, focused ? "true" : "false");
}

}  // namespace korvanta::shell
