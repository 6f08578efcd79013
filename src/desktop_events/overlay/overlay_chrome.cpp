#include "desktop_events/overlay/overlay_chrome.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "desktop_events/overlay/overlay_keyboard.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::overlay_chrome";
constexpr const char* kCommandsTarget = "korvanta_lib::commands";

bool contains(const std::vector<std::string>& labels, std::string_view label) {
  return std::ranges::find(labels, label) != labels.end();
}

double initial_extent(double value) { return std::isnan(value) ? kOverlayMinSize : std::max(value, kOverlayMinSize); }

// Hides an overlay window without its effect and with the pointer passing through; failures ignored.
void put_away(shell::Shell& shell, const std::string& label) {
  clear_overlay_vibrancy(shell, label);
  (void)shell.set_click_through(label, true);
  (void)shell.hide(label);
}

// Sets click-through, applies the effect and shows; a failed show ends it.
Status bring_out(shell::Shell& shell, const std::string& label, bool click_through) {
  (void)shell.set_click_through(label, click_through);
  apply_overlay_vibrancy(shell, label);
  return shell.show(label);
}

// Gives the keyboard to the window that holds it while the overlay shows `shown` (see
// overlay_keyboard); a failure is ignored.
void give_keyboard(shell::Shell& shell, const std::vector<std::string>& shown) {
  if (const std::optional<std::string> holder = keyboard_holder(shown)) (void)shell.focus(*holder);
}

// The overlay windows of the registry, in its order.
std::vector<std::string> overlay_windows(const shell::Shell& shell) {
  std::vector<std::string> labels = shell.window_labels();
  std::erase_if(labels, [](const std::string& label) { return !is_overlay_label(label); });
  return labels;
}

}  // namespace

std::string overlay_label(std::uint32_t display_index) {
  return std::string(kOverlayLabelPrefix) + std::to_string(display_index);
}

bool is_overlay_label(std::string_view label) { return label.starts_with(kOverlayLabelPrefix); }

shell::WindowOptions overlay_window_options(const DisplayInfo& display) {
  shell::WindowOptions options;
  options.label = overlay_label(display.index);
  options.title = "Korvanta — " + options.label;
  options.page = "index.html";
  options.x = display.x;
  options.y = display.y;
  options.width = initial_extent(display.width);
  options.height = initial_extent(display.height);
  options.resizable = false;
  options.visible = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focused = false;
  options.shadow = false;
  // No window manager places, lists or focuses it, and hidden it stays ready to draw: the next show
  // only moves it onto its display, and focusing it takes the keyboard from whatever had it.
  options.unmanaged = true;
  return options;
}

Status place_overlay_window(shell::Shell& shell, const std::string& label, const DisplayInfo& display) {
  if (Status moved = shell.set_position(label, display.x, display.y); !moved) return moved;
  return shell.set_size(label, display.width, display.height);
}

void apply_overlay_vibrancy(shell::Shell& shell, const std::string& label) {
  if (Status applied = shell.set_effects(label, {kOverlayEffect}); !applied) {
    log::warn(kTarget, "overlay vibrancy apply failed", {{"error", applied.error()}});
  }
}

void clear_overlay_vibrancy(shell::Shell& shell, const std::string& label) {
  if (Status cleared = shell.set_effects(label, {}); !cleared) {
    log::warn(kTarget, "overlay vibrancy clear failed", {{"error", cleared.error()}});
  }
}

Status OverlayChrome::prepare_overlay_windows(const std::vector<DisplayInfo>& displays) {
  std::set<std::string> expected;
  for (const DisplayInfo& display : displays) expected.insert(overlay_label(display.index));
  std::vector<std::string> labels = shell_.window_labels();
  for (const std::string& label : labels) {
    if (is_overlay_label(label) && !expected.contains(label)) shell_.close(label);
  }
  if (contains(labels, kLegacyOverlayLabel)) shell_.close(std::string(kLegacyOverlayLabel));
  for (const DisplayInfo& display : displays) {
    const shell::WindowOptions options = overlay_window_options(display);
    if (contains(labels, options.label)) continue;
    if (Status created = shell_.create_window(options); !created) {
      return fail("create " + options.label + ": " + created.error());
    }
    labels.push_back(options.label);
    log::info(kCommandsTarget, "overlay window created",
              {{"label", options.label}, {"name", display.name}, {"x", display.x}, {"y", display.y},
               {"w", display.width}, {"h", display.height}});
  }
  return {};
}

Status OverlayChrome::show_overlay_windows(bool click_through) {
  return show_overlay_windows(click_through, *begin_show(trigger_, false));
}

Status OverlayChrome::show_overlay_windows(bool click_through, std::uint64_t begun) {
  if (Status out = show_on_every_display(click_through, begun); !out) {
    put_away_unless_shown(begun);
    return out;
  }
  // The Dock goes first: a dismissal that comes after the flags are set then finds it hidden and
  // brings it back.
  hide_dock_for_overlay(shell_, dock_);
  if (!finish_show(trigger_, begun, true)) put_away_unless_shown(begun);
  return {};
}

Status OverlayChrome::place_and_bring_out(const std::string& label, const DisplayInfo& display, bool click_through) {
  RETURN_IF_FAILED(place_overlay_window(shell_, label, display));
  // The step outlives this object (one is built for each command): it holds the shell only.
  const auto hold = hold_back_unless_fits(trigger_, label, [&shell = shell_, label, click_through] {
    if (Status out = bring_out(shell, label, click_through); !out) {
      log::warn(kTarget, "overlay window not shown", {{"label", label}, {"error", out.error()}});
    }
  });
  if (!hold) return bring_out(shell_, label, click_through);
  // Whatever its page does, the window comes out in time (the trigger's state outlives the shell's
  // queue, which drops this step once the event loop has ended).
  shell_.post_after(kHeldBackPatience, [&trigger = trigger_, label, hold = *hold] {
    if (bring_out_overdue(trigger, label, hold)) {
      log::warn(kTarget, "overlay window shown before its page drew the opening", {{"label", label}});
    }
  });
  return {};
}

Status OverlayChrome::show_on_every_display(bool click_through, std::uint64_t begun) {
  auto displays = list_displays();
  RETURN_IF_FAILED(displays);
  if (Status prepared = prepare_overlay_windows(*displays); !prepared) return prepared;
  activate_app(shell_);
  const std::vector<std::string> labels = shell_.window_labels();
  std::vector<std::string> ours;
  for (const DisplayInfo& display : *displays) {
    if (const std::string label = overlay_label(display.index); contains(labels, label)) ours.push_back(label);
  }
  // Dismissed before anything was shown (Escape typed the moment it opened): nothing comes out.
  if (dismissed_since(trigger_, begun)) return {};
  // The keyboard first: it is the overlay's before any of its windows is on the screen, and never
  // waits for a window held back (only a window of a display counts: one of a display that is gone
  // may still wait for its close).
  give_keyboard(shell_, ours);
  for (const DisplayInfo& display : *displays) {
    const std::string label = overlay_label(display.index);
    if (contains(ours, label)) RETURN_IF_FAILED(place_and_bring_out(label, display, click_through));
  }
  activate_app(shell_);
  return {};
}

Status OverlayChrome::show_overlay_interactive() { return show_overlay_interactive(*begin_show(trigger_, false)); }

Status OverlayChrome::show_overlay_interactive(std::uint64_t begun) {
  state_.focus_snapshot.set(std::nullopt);
  return show_overlay_windows(false, begun);
}

Status OverlayChrome::open_layout_editor() {
  return open_overlay_once(trigger_, shell_, desktop(), edit_layout_trigger(),
                           [this](std::uint64_t begun) { return show_overlay_interactive(begun); });
}

void OverlayChrome::put_away_unless_shown(std::optional<std::uint64_t> show) {
  shell_.post([this, show] {
    // On the main thread, where the Dock step runs at once: a show that begins later finds the
    // Dock back, and its window requests come after these.
    if (!korvanta::put_away_unless_shown(trigger_, show, [this] { restore_dock_after_overlay(shell_, dock_); })) {
      return;
    }
    const std::vector<std::string> labels = shell_.window_labels();
    for (const std::string& label : labels) {
      if (!is_overlay_label(label)) continue;
      let_go(trigger_, label);
      put_away(shell_, label);
    }
    if (contains(labels, kLegacyOverlayLabel)) {
      const std::string legacy(kLegacyOverlayLabel);
      clear_overlay_vibrancy(shell_, legacy);
      (void)shell_.hide(legacy);
    }
  });
}

void OverlayChrome::hide_overlay_windows() {
  dismiss_overlay(trigger_, {.state = &state_});
  hide_after_dismissal();
}

void OverlayChrome::hide_overlay_windows_of(std::uint64_t opening) {
  if (dismiss_opening(trigger_, opening, {.state = &state_})) hide_after_dismissal();
}

void OverlayChrome::hide_after_dismissal() { put_away_unless_shown(std::nullopt); }

Status OverlayChrome::isolate_overlay_screen(std::optional<std::uint32_t> display_index,
                                             std::optional<bool> interactive) {
  return isolate_overlay_screen(display_index, interactive, *begin_show(trigger_, false));
}

Status OverlayChrome::isolate_overlay_screen(std::optional<std::uint32_t> display_index,
                                             std::optional<bool> interactive, std::uint64_t begun) {
  if (Status out = show_on_one_display(display_index, interactive); !out) {
    put_away_unless_shown(begun);
    return out;
  }
  if (!finish_show(trigger_, begun, false)) put_away_unless_shown(begun);
  activate_app(shell_);
  return {};
}

Status OverlayChrome::show_on_one_display(std::optional<std::uint32_t> display_index,
                                          std::optional<bool> interactive) {
  const bool interactive_here = display_index.has_value() && interactive.value_or(false);
  auto displays = list_displays();
  RETURN_IF_FAILED(displays);
  if (Status prepared = prepare_overlay_windows(*displays); !prepared) return prepared;
  activate_app(shell_);
  const std::vector<std::string> labels = shell_.window_labels();
  const auto shown_here = [&](const DisplayInfo& display) { return !display_index || *display_index == display.index; };
  std::vector<std::string> kept;
  for (const DisplayInfo& display : *displays) {
    if (const std::string label = overlay_label(display.index); contains(labels, label) && shown_here(display)) {
      kept.push_back(label);
    }
  }
  // The window that stays takes the keyboard before the others go, held back for its page or not,
  // so that no key typed meanwhile reaches the application beneath.
  give_keyboard(shell_, kept);
  for (const DisplayInfo& display : *displays) {
    const std::string label = overlay_label(display.index);
    if (contains(kept, label)) RETURN_IF_FAILED(place_and_bring_out(label, display, !interactive_here));
  }
  for (const DisplayInfo& display : *displays) {
    const std::string label = overlay_label(display.index);
    if (!contains(labels, label) || shown_here(display)) continue;
    let_go(trigger_, label);
    put_away(shell_, label);
  }
  return {};
}

void OverlayChrome::take_keyboard(std::uint64_t begun) {
  // On the main thread, behind the requests made so far: a dismissal's put-away that went before
  // finds nothing to give back, and one that comes after gives the keyboard back.
  shell_.post([&shell = shell_, &trigger = trigger_, begun] {
    if (!dismissed_since(trigger, begun)) give_keyboard(shell, overlay_windows(shell));
  });
}

void refocus_overlay(shell::Shell& shell) {
  set_activation_policy(shell, os::ActivationPolicy::regular);
  activate_app(shell);
  // Only a visible window: a hidden overlay window that took the keyboard would hold every key
  // with nothing on the screen. During an opening whose windows wait for their pages, the keyboard
  // is the overlay's already.
  std::vector<std::string> visible = overlay_windows(shell);
  std::erase_if(visible, [&](const std::string& label) { return shell.is_visible(label) != true; });
  give_keyboard(shell, visible);
  activate_app(shell);
}

}  // namespace korvanta
