/*
 * Decides, for each event the tap delivers, whether macOS keeps it, and turns the keys it takes
 * into overlay actions. event_tap_callback counts the event, answers disable notices by
 * re-enabling the tap, then locks the registration and dispatches by type to key_down or key_up,
 * which pick cmd_tab, cmd_grave or the digit and navigation lookups. The held view of the tap
 * mutex is passed down, so each handler copies what it needs from the registration and releases
 * the lock before logging, spawning workers or calling swallow, which locks it again. The swallow
 * bits set by a taken press are cleared only by a modifier change without Cmd.
 */
#include "desktop_events/key_routing.h"

#include <array>
#include <utility>

#include "core/events.h"
#include "platform/os/platform.h"
#include "util/log.h"

namespace korvanta {

namespace {

// Log target shared by every message from the callback.
constexpr const char* kTarget = "korvanta_lib::platform::macos::event_tap";

// The tap mutex while the callback holds it; reset() releases it early.
using Held = std::optional<RegistrationView>;
using os::TapVerdict;

// Searched linearly by digit_of; the pairs are not ordered by digit, so a lookup cannot stop
// early.
constexpr std::array<std::pair<std::uint16_t, int>, 9> kDigits = {
    {{18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5}, {22, 6}, {26, 7}, {28, 8}, {25, 9}}};

// Two key codes map to "Enter"; navigation_key_of returns the first match.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 8> kNavigation = {{{36, "Enter"},
                                                                                    {76, "Enter"},
                                                                                    {126, "ArrowUp"},
                                                                                    {125, "ArrowDown"},
                                                                                    {123, "ArrowLeft"},
                                                                                    {124, "ArrowRight"},
                                                                                    {115, "Home"},
                                                                                    {119, "End"}}};

// The registration the callback holds; only reached once its presence was checked.
TapRegistration& registered(Held& held) { return ***held; }

// A taken Cmd+Tab (or Cmd+grave) swallows further presses of its key while Cmd stays down.
void swallow(EventTap& tap, bool tab) {
  // Takes the tap mutex itself, so a caller must have reset its Held view first or it would lock
  // it a second time.
  auto registration = tap.registration.lock();
  if (!*registration) return;
  (*registration)->swallow_tab = tab;
  (*registration)->swallow_grave = !tab;
}

// Reached before the callback takes the tap mutex, because reenable_event_tap reads the
// registration. With no tap registered, only tap_enabled is cleared and nothing is logged.
void reenable_after_disable(EventTap& tap, os::TapEventType reason) {
  if (!reenable_event_tap(tap)) {
    tap.state.tap_enabled = false;
    return;
  }
  log::warn(kTarget, "CGEventTap was disabled by macOS — re-enabled",
            {{"reason", reason == os::TapEventType::disabled_by_timeout ? "timeout" : "user_input"}});
}

// The swallow bits are written while the lock is still held; app and the UI flag are copied out
// because the registration reference is no longer valid after held.reset(). A repeat press while
// Cmd stays down is removed with no action.
TapVerdict cmd_grave(EventTap& tap, Held& held) {
  OverlayTriggerState& overlay = tap.trigger;
  TapRegistration& registration = registered(held);
  const bool already = registration.swallow_grave;
  registration.swallow_grave = true;
  registration.swallow_tab = false;
  const TapApp app = registration.app;
  const bool ui_active = overlay.overlay_ui_active;
  held.reset();
  if (already) return TapVerdict::remove;
  if (ui_active) {
    log::info(kTarget, "Cmd+` intercepted — dismissing overlay");
    hide_overlay_async(overlay, app);
    return TapVerdict::remove;
  }
  // Visible but not yet taking keys: the pending show is reset before the assign show begins.
  if (overlay.overlay_visible) reset_overlay_trigger(overlay);
  log::info(kTarget, "Cmd+` intercepted — assign overlay");
  trigger_assign_overlay(overlay, app);
  return TapVerdict::remove;
}

// reverse joins the event's Shift with the Shift recorded at the last modifier change. Unlike
// cmd_grave, this sets no swallow bit under the held lock; swallow() sets it afterwards, and only
// on the two paths that take the key.
TapVerdict cmd_tab(EventTap& tap, Held& held, bool shift) {
  OverlayTriggerState& overlay = tap.trigger;
  EventTapState& state = tap.state;
  const TapRegistration& registration = registered(held);
  const bool swallowed = registration.swallow_tab;
  const bool reverse = shift || registration.shift_down;
  const TapApp app = registration.app;
  const bool ui_active = overlay.overlay_ui_active;
  held.reset();
  if (swallowed) return TapVerdict::remove;
  if (ui_active) {
    state.tap_cmd_tab_count.fetch_add(1);
    swallow(tap, true);
    log::info(kTarget, "Cmd+Tab intercepted — dismissing overlay");
    hide_overlay_async(overlay, app);
    return TapVerdict::remove;
  }
  // A passed-through Cmd+Tab sets no swallow bit, so each further press while Cmd is down is
  // tested and passed again.
  if (cmd_tab_passes_through(app) == CmdTabRoute::pass) {
    state.tap_cmd_tab_passthrough_count.fetch_add(1);
    log::info(kTarget, "Cmd+Tab passthrough — no multi-section Korvanta screen");
    return TapVerdict::pass;
  }
  state.tap_cmd_tab_count.fetch_add(1);
  swallow(tap, true);
  if (overlay.overlay_visible) reset_overlay_trigger(overlay);
  log::info(kTarget, "Cmd+Tab intercepted — showing overlay", {{"reverse", reverse}});
  show_overlay_for_cmd_tab(overlay, app, reverse);
  return TapVerdict::remove;
}

TapVerdict key_down(EventTap& tap, Held& held, std::uint16_t key, bool cmd, bool shift) {
  OverlayTriggerState& overlay = tap.trigger;
  const bool ui_active = overlay.overlay_ui_active;
  // Escape is taken with or without Cmd, but only while the overlay is visible or taking keys.
  if (key == kKeyEscape && (ui_active || overlay.overlay_visible)) {
    const TapApp app = registered(held).app;
    held.reset();
    hide_overlay_async(overlay, app);
    return TapVerdict::remove;
  }
  // Digits and navigation keys reach the page only without Cmd; with Cmd they fall through and
  // pass unless they are grave or Tab.
  if (!cmd && ui_active) {
    if (auto digit = digit_of(key)) {
      const TapApp app = registered(held).app;
      held.reset();
      emit_event<events::OverlayDigit>(*app.shell, DigitKey{static_cast<std::uint8_t>(*digit), next_input(overlay)});
      return TapVerdict::remove;
    }
    if (auto name = navigation_key_of(key)) {
      const TapApp app = registered(held).app;
      held.reset();
      emit_event<events::AppListNav>(*app.shell, AppListKey{std::string(*name)});
      return TapVerdict::remove;
    }
  }
  if (cmd && key == kKeyGrave) return cmd_grave(tap, held);
  if (cmd && key == kKeyTab) return cmd_tab(tap, held, shift);
  // On a pass, held still owns the lock, which is released when the callback's Held goes out of
  // scope.
  return TapVerdict::pass;
}

TapVerdict key_up(EventTap& tap, Held& held, std::uint16_t key, bool cmd) {
  OverlayTriggerState& overlay = tap.trigger;
  const TapRegistration& registration = registered(held);
  // Key-ups are removed to match their taken key-downs: Tab or grave while its swallow bit is set,
  // and Escape while the overlay is visible.
  if ((key == kKeyTab && registration.swallow_tab) || (key == kKeyGrave && registration.swallow_grave) ||
      (key == kKeyEscape && overlay.overlay_visible)) {
    return TapVerdict::remove;
  }
  // Only digit releases produce an event; navigation releases pass through.
  if (!cmd && overlay.overlay_ui_active) {
    if (auto digit = digit_of(key)) {
      const TapApp app = registration.app;
      held.reset();
      emit_event<events::OverlayDigitUp>(*app.shell, DigitKey{static_cast<std::uint8_t>(*digit)});
      return TapVerdict::remove;
    }
  }
  return TapVerdict::pass;
}

}  // namespace

std::optional<int> digit_of(std::uint16_t key_code) {
  for (const auto& [code, digit] : kDigits) {
    if (code == key_code) return digit;
  }
  return std::nullopt;
}

std::optional<std::string_view> navigation_key_of(std::uint16_t key_code) {
  for (const auto& [code, name] : kNavigation) {
    if (code == key_code) return name;
  }
  return std::nullopt;
}

os::TapVerdict event_tap_callback(EventTap& tap, const os::TapEvent& event) {
  tap.state.tap_callback_count.fetch_add(1);
  // Disable notices are handled even when Cmd+Tab is not armed, so a tap the system turned off
  // comes back regardless.
  if (event.type == os::TapEventType::disabled_by_timeout || event.type == os::TapEventType::disabled_by_user_input) {
    reenable_after_disable(tap, event.type);
    return TapVerdict::pass;
  }
  if (!tap.state.cmd_tab_armed) return TapVerdict::pass;

  Held held;
  held.emplace(tap.registration.lock());
  std::optional<TapRegistration>& slot = **held;
  // Without a registration, or with the interception flag missing or false, every key passes
  // untouched.
  if (!slot || !slot->intercept_enabled || !*slot->intercept_enabled) return TapVerdict::pass;
  const bool cmd = (event.flags & os::kCommandFlag) != 0;
  const bool shift = (event.flags & os::kShiftFlag) != 0;
  switch (event.type) {
    case os::TapEventType::flags_changed:
      slot->shift_down = shift;
      // Releasing Cmd clears both swallow bits, so the next Cmd+Tab or Cmd+grave is handled
      // afresh.
      if (!cmd) {
        slot->swallow_tab = false;
        slot->swallow_grave = false;
      }
      return TapVerdict::pass;
    case os::TapEventType::key_down:
      return key_down(tap, held, event.key_code, cmd, shift);
    case os::TapEventType::key_up:
      return key_up(tap, held, event.key_code, cmd);
    default:
      return TapVerdict::pass;
  }
}

CmdTabRoute cmd_tab_passes_through(const TapApp& app) {
  // try_read keeps the tap thread from blocking on the workspace: a busy lock means intercept.
  // With no screens the loop does nothing and the key passes; two screens, one with two sections,
  // give intercept.
  if (!app.state) return CmdTabRoute::intercept;
  auto workspace = app.state->workspace->try_read();
  if (!workspace.owns_lock()) return CmdTabRoute::intercept;
  for (const Screen& screen : workspace->screens) {
    if (screen.layers.size() != 1 || screen.layers.front().sections.size() != 1) return CmdTabRoute::intercept;
  }
  return CmdTabRoute::pass;
}

void show_overlay_for_cmd_tab(OverlayTriggerState& overlay, const TapApp& app, bool reverse) {
  // The focus is captured before the overlay is marked visible or any worker starts.
  if (app.state) app.state->focus_snapshot.set(capture_focus_snapshot());
  const std::uint64_t begun = *begin_show(overlay, false);
  const std::uint64_t input = next_input(overlay);
  // Marked visible before the worker starts, so the next key the callback sees already counts the
  // overlay as shown; the mark is undone when the worker cannot be spawned.
  overlay.overlay_visible = true;
  if (!spawn_worker(app, "overlay-trigger", [&overlay, app, reverse, begun, input] {
        deliver_overlay_trigger(overlay, app, focus_trigger(reverse), begun, input);
      })) {
    overlay.overlay_visible = false;
  }
}

void trigger_assign_overlay(OverlayTriggerState& overlay, const TapApp& app) {
  // Clears any snapshot left by an earlier focus show.
  if (app.state) app.state->focus_snapshot.set(std::nullopt);
  const std::uint64_t begun = *begin_show(overlay, false);
  const std::uint64_t input = next_input(overlay);
  overlay.overlay_visible = true;
  if (!spawn_worker(app, "overlay-assign", [&overlay, app, begun, input] {
        build_assign_payload(overlay, app, begun, input);
      })) {
    overlay.overlay_visible = false;
  }
}

}  // namespace korvanta
