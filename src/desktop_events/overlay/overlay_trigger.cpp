#include "desktop_events/overlay/overlay_trigger.h"

#include <chrono>

#include "core/events.h"
#include "platform/os/platform.h"
#include "util/fatal.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::platform::macos::event_tap";
constexpr std::chrono::milliseconds kDeliveryBudget{5000};
constexpr std::chrono::milliseconds kDeliveryRepeat{50};

// Whether the pending slot still holds the trigger of this delivery.
bool still_pending(OverlayTriggerState& overlay, std::uint64_t delivery) {
  auto slot = overlay.pending.lock();
  return slot->pending && slot->pending->delivery == delivery;
}

void drop_pending_of(OverlayTriggerState& overlay, std::uint64_t delivery) {
  auto slot = overlay.pending.lock();
  if (slot->pending && slot->pending->delivery == delivery) slot->pending.reset();
}

// Sends this delivery's trigger to every page while it is pending and the overlay is wanted; false
// when it is not. Under the dismissal lock: a dismissal's `overlay_hide`, sent after it, then
// always reaches the pages after every copy sent before it, never the other way round.
bool send_while_wanted(OverlayTriggerState& overlay, const TapApp& app, std::uint64_t delivery,
                       const nlohmann::json& trigger) {
  auto count = overlay.dismissals.lock();
  if (!overlay.overlay_visible || !still_pending(overlay, delivery)) return false;
  emit_payload<events::TriggerOverlay>(*app.shell, trigger);
  return true;
}

// The trigger as a delivery sends it: with its number.
nlohmann::json numbered(const OverlayTriggerState::Pending& pending) {
  nlohmann::json sent = pending.trigger;
  sent["delivery"] = pending.delivery;
  return sent;
}

// A stored trigger, and the signal that a page has opened the overlay with it.
struct Stored {
  OverlayTriggerState::Pending pending;
  std::stop_token opened;
};

Stored store_pending(OverlayTriggerState& overlay, const nlohmann::json& trigger, std::uint64_t input) {
  auto slot = overlay.pending.lock();
  slot->pending = OverlayTriggerState::Pending{input, trigger};
  slot->open = slot->pending;
  slot->heard.clear();
  slot->opened = std::stop_source{};
  return {*slot->pending, slot->opened.get_token()};
}

}  // namespace

void dismiss_overlay(OverlayTriggerState& overlay, const Dismissal& how) {
  auto count = overlay.dismissals.lock();
  ++*count;
  if (how.drop_pending) overlay.pending.lock()->pending.reset();
  overlay.overlay_visible = false;
  overlay.overlay_ui_active = false;
  if (!how.keep_listeners_ready) overlay.overlay_listeners_ready = false;
  if (how.state != nullptr) how.state->overlay_mode.set("IDLE");
  // Reports are ordered within one opening of the overlay; the next starts afresh.
  overlay.reported.lock()->reset();
  auto slot = overlay.pending.lock();
  slot->open.reset();
  slot->heard.clear();
}

std::optional<std::uint64_t> begin_show(OverlayTriggerState& overlay, bool from_overlay_page) {
  auto count = overlay.dismissals.lock();
  if (from_overlay_page && !overlay.overlay_visible) return std::nullopt;
  return *count;
}

bool finish_show(OverlayTriggerState& overlay, std::uint64_t begun, bool ui_active,
                 const std::function<void()>& overtaken) {
  auto count = overlay.dismissals.lock();
  if (*count != begun) {
    if (overtaken && !overlay.overlay_visible) overtaken();
    return false;
  }
  overlay.overlay_visible = true;
  if (ui_active) overlay.overlay_ui_active = true;
  return true;
}

std::uint64_t next_input(OverlayTriggerState& overlay) { return overlay.inputs.fetch_add(1) + 1; }

void report_overlay_mode(OverlayTriggerState& overlay, AppState& state, std::string mode, bool from_overlay_page,
                         const std::optional<ModeStamp>& stamp) {
  auto count = overlay.dismissals.lock();
  if (from_overlay_page && !overlay.overlay_visible && mode != "IDLE") return;
  if (stamp) {
    // Pages report from their own processes: a page's older change can arrive after another
    // page's newer one, and must not replace it.
    auto newest = overlay.reported.lock();
    if (*newest && !(**newest < *stamp)) return;
    *newest = *stamp;
  }
  if (from_overlay_page && mode != "IDLE") overlay.pending.lock()->opened.request_stop();
  state.overlay_mode.set(std::move(mode));
}

bool spawn_worker(const TapApp& app, const char* name, std::function<void()> body) {
  if (app.workers->spawn(name, std::move(body))) return true;
  if (app.workers->stopping()) return false;
  // The flags already say what the worker was to do: without it the overlay and the flags part.
  log::error(kTarget, "failed to start a worker thread", {{"thread", name}});
  fatal("failed to spawn thread");
}

nlohmann::json focus_trigger(bool reverse) { return payload_json(OverlayTrigger{.mode = "focus", .reverse = reverse}); }

nlohmann::json assign_trigger(const std::optional<FrontmostWindow>& window) {
  OverlayTrigger trigger{.mode = "assign"};
  if (window) {
    trigger.pid = window->pid;
    trigger.bundle_id = window->bundle_id;
    trigger.app_name = window->app_name;
    trigger.cg_window_id = window->cg_window_id;
  }
  return payload_json(trigger);
}

nlohmann::json edit_layout_trigger() { return payload_json(OverlayTrigger{.mode = "edit_layout"}); }

void clear_pending_overlay_trigger(OverlayTriggerState& overlay, std::string_view caller) {
  auto slot = overlay.pending.lock();
  slot->pending.reset();
  if (!caller.empty() && slot->open) slot->heard.emplace(caller);
}

void reset_overlay_trigger(OverlayTriggerState& overlay) {
  dismiss_overlay(overlay, {.drop_pending = true, .keep_listeners_ready = true});
}

void mark_overlay_listeners_ready(OverlayTriggerState& overlay, const TapApp& app) {
  overlay.overlay_listeners_ready = true;
  // Under the dismissal lock, as every copy of a trigger is sent (see send_while_wanted).
  auto count = overlay.dismissals.lock();
  std::optional<nlohmann::json> copy;
  {
    auto slot = overlay.pending.lock();
    if (slot->pending) copy = numbered(*slot->pending);
  }
  if (!copy) return;
  log::info(kTarget, "overlay listeners ready — flushing pending trigger");
  emit_payload<events::TriggerOverlay>(*app.shell, *copy);
}

std::optional<nlohmann::json> take_pending_overlay_trigger(OverlayTriggerState& overlay, std::string_view caller) {
  auto slot = overlay.pending.lock();
  if (slot->pending) {
    nlohmann::json trigger = numbered(*slot->pending);
    slot->pending.reset();
    if (!caller.empty()) slot->heard.emplace(caller);
    return trigger;
  }
  // A page that was not listening yet when another took the trigger.
  if (caller.empty() || !slot->open || !slot->heard.emplace(caller).second) return std::nullopt;
  return numbered(*slot->open);
}

void set_overlay_ui_active(OverlayTriggerState& overlay, bool active, bool from_overlay_page) {
  if (!active) {
    overlay.overlay_ui_active = false;
    return;
  }
  if (auto begun = begin_show(overlay, from_overlay_page)) (void)finish_show(overlay, *begun, true);
}

void deliver_overlay_trigger(OverlayTriggerState& overlay, const TapApp& app, const nlohmann::json& stored,
                             std::optional<std::uint64_t> begun, std::optional<std::uint64_t> input) {
  const std::uint64_t since = begun ? *begun : *begin_show(overlay, false);
  Stored ours;
  {
    auto count = overlay.dismissals.lock();
    if (*count != since) return;
    overlay.overlay_listeners_ready = false;
    ours = store_pending(overlay, stored, input ? *input : next_input(overlay));
  }
  const std::uint64_t delivery = ours.pending.delivery;
  const nlohmann::json trigger = numbered(ours.pending);
  os::Clock& clock = *os::platform().clock;
  const auto start = clock.now();
  // The first emission goes out before the windows are shown, for two reasons. A page whose window
  // has just appeared is busy drawing for tens of milliseconds before it runs any script, so the
  // pages start opening sooner this way. And the window that takes the focus may take the pending
  // trigger before a first emission after the show, which would then never be sent, and the other
  // displays' pages would never hear the trigger.
  (void)send_while_wanted(overlay, app, delivery, trigger);
  // The show waits for a page's first report (see the header); the program stopping ends it all.
  if (!app.workers->sleep_for(kDeliveryRepeat, ours.opened)) return;
  (void)app.overlay->show_overlay_windows(true, since);
  while (clock.now() - start < kDeliveryBudget && send_while_wanted(overlay, app, delivery, trigger)) {
    // The program is stopping: nothing is left to show the overlay to.
    if (!app.workers->sleep_for(kDeliveryRepeat)) return;
  }

  // Taken or consumed by a page, or replaced by a newer trigger whose own delivery now runs.
  if (!still_pending(overlay, delivery)) return;
  drop_pending_of(overlay, delivery);
  // Dismissed meanwhile: whoever dismissed it hid the windows.
  if (!overlay.overlay_visible) return;
  log::warn(kTarget, "overlay trigger not acked — resetting visible so next Cmd+Tab can show",
            {{"budget_ms", kDeliveryBudget.count()}});
  dismiss_overlay(overlay);
  app.overlay->hide_overlay_windows();
}

void build_assign_payload(OverlayTriggerState& overlay, const TapApp& app, std::optional<std::uint64_t> begun,
                          std::optional<std::uint64_t> input) {
  auto window = frontmost_focused_window();
  deliver_overlay_trigger(overlay, app, assign_trigger(window ? std::optional(*window) : std::nullopt), begun, input);
}

void hide_overlay_async(OverlayTriggerState& overlay, const TapApp& app) {
  dismiss_overlay(overlay, {.drop_pending = true});
  spawn_worker(app, "overlay-hide", [app] {
    app.overlay->hide_overlay_windows();
    emit_event<events::OverlayHide>(*app.shell);
    log::info(kTarget, "overlay dismissed (Cmd+Tab toggle / Escape)");
  });
}

}  // namespace korvanta
