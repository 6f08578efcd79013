#include "shell/shell.h"

#include "util/json_text.h"
#include "util/log.h"

namespace korvanta::shell {

namespace {
constexpr const char* kTarget = "korvanta_lib::shell";
}

Shell::Shell(os::Clock& clock) : queue_(clock) {}

Status Shell::request(const char* what, const std::string& label, std::function<Status()> work) {
  if (on_main_thread()) return work();
  post([what, label, work = std::move(work)] {
    Status status = work();
    if (!status) log::warn(kTarget, "Window request failed", {{"request", what}, {"label", label}, {"error", status.error()}});
  });
  return {};
}

Status Shell::create_registered(const WindowOptions& options) {
  {
    std::lock_guard lock(registry_mutex_);
    if (!registry_.insert(options.label).second) return fail("A window labelled " + options.label + " exists already");
  }
  Status created = create_window_now(options);
  if (!created) unregister(options.label);
  return created;
}

void Shell::unregister(const std::string& label) {
  std::lock_guard lock(registry_mutex_);
  registry_.erase(label);
}

Status Shell::create_window(const WindowOptions& options) {
  if (on_main_thread()) return create_registered(options);
  {
    std::lock_guard lock(registry_mutex_);
    if (!registry_.insert(options.label).second) return fail("A window labelled " + options.label + " exists already");
  }
  post([this, options] {
    Status created = create_window_now(options);
    if (created) return;
    unregister(options.label);
    log::warn(kTarget, "Window request failed",
              {{"request", "create"}, {"label", options.label}, {"error", "create " + options.label + ": " + created.error()}});
  });
  return {};
}

Status Shell::show(const std::string& label) {
  return request("show", label, [this, label] { return show_now(label); });
}

Status Shell::hide(const std::string& label) {
  return request("hide", label, [this, label] { return hide_now(label); });
}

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
  unregister(label);
  queue_.post_later([this, label] { close_now(label); });
}

std::optional<bool> Shell::is_visible(const std::string& label) {
  if (on_main_thread()) return is_visible_now(label);
  auto answer = queue_.ask<std::optional<bool>>([this, label] { return is_visible_now(label); },
                                                kWindowQuestionTimeout);
  return answer.value_or(std::nullopt);
}

std::optional<Theme> Shell::theme(const std::string& label) {
  if (on_main_thread()) return theme_now(label);
  auto answer = queue_.ask<std::optional<Theme>>([this, label] { return theme_now(label); }, kWindowQuestionTimeout);
  return answer.value_or(std::nullopt);
}

std::vector<std::string> Shell::window_labels() const {
  std::lock_guard lock(registry_mutex_);
  return {registry_.begin(), registry_.end()};
}

void Shell::emit(const std::string& event, const nlohmann::json& payload) {
  post([this, event, text = lossy_compact_json_text(payload)] { emit_now(event, text); });
}

void Shell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  post([this, event, text = lossy_compact_json_text(payload)] { emit_now(event, text); });
}

void Shell::window_theme_changed(const std::string& label, Theme theme) {
  emit_to_now(label, kThemeChangedEvent, theme_json(theme));
}

void Shell::set_desktop_theme(Theme theme) {
  if (theme == desktop_theme_) return;
  desktop_theme_ = theme;
  for (const std::string& label : window_labels()) window_theme_changed(label, theme);
}

void Shell::window_focus_changed(const std::string& label, bool focused) {
  emit_to_now(label, kFocusChangedEvent, focused ? "true" : "false");
}

}  // namespace korvanta::shell
