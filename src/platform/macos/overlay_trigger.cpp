#include "platform/macos/overlay_trigger.h"

#include <chrono>

#include "events.h"
#include "platform/os/platform.h"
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

std::uint64_t store_pending(OverlayTriggerState& overlay, const nlohmann::json& trigger) {
  auto slot = overlay.pending.lock();
  const std::uint64_t delivery = ++slot->last_delivery;
  slot->pending = OverlayTriggerState::Pending{delivery, trigger};
  return delivery;
}

}  // namespace

bool spawn_worker(const TapApp& app, const char* name, std::function<void()> body) {
  if (app.workers->spawn(name, std::move(body))) return true;
  if (!app.workers->stopping()) log::error(kTarget, "failed to start a worker thread", {{"thread", name}});
  return false;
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

void clear_pending_overlay_trigger(OverlayTriggerState& overlay) { overlay.pending.lock()->pending.reset(); }

void reset_overlay_trigger(OverlayTriggerState& overlay) {
  clear_pending_overlay_trigger(overlay);
  overlay.overlay_ui_active = false;
  overlay.overlay_visible = false;
}

void mark_overlay_listeners_ready(OverlayTriggerState& overlay, const TapApp& app) {
  overlay.overlay_listeners_ready = true;
  std::optional<nlohmann::json> copy;
  {
    auto slot = overlay.pending.lock();
    if (slot->pending) copy = slot->pending->trigger;
  }
  if (!copy) return;
  log::info(kTarget, "overlay listeners ready — flushing pending trigger");
  emit_payload<events::TriggerOverlay>(*app.shell, *copy);
}

std::optional<nlohmann::json> take_pending_overlay_trigger(OverlayTriggerState& overlay) {
  auto slot = overlay.pending.lock();
  if (!slot->pending) return std::nullopt;
  nlohmann::json trigger = std::move(slot->pending->trigger);
  slot->pending.reset();
  return trigger;
}

void set_overlay_ui_active(OverlayTriggerState& overlay, bool active) {
  overlay.overlay_ui_active = active;
  if (active) overlay.overlay_visible = true;
}

void deliver_overlay_trigger(OverlayTriggerState& overlay, const TapApp& app, const nlohmann::json& trigger) {
  overlay.overlay_listeners_ready = false;
  const std::uint64_t delivery = store_pending(overlay, trigger);
  os::Clock& clock = *os::platform().clock;
  const auto start = clock.now();
  // The first emission goes out before the windows are shown, for two reasons. A page whose window
  // has just appeared is busy drawing for tens of milliseconds before it runs any script, so the
  // pages start opening sooner this way. And the window that takes the focus may take the pending
  // trigger before a first emission after the show, which would then never be sent, and the other
  // displays' pages would never hear the trigger.
  if (overlay.overlay_visible) emit_payload<events::TriggerOverlay>(*app.shell, trigger);
  (void)app.overlay->show_overlay_windows(true);
  while (true) {
    // The program is stopping: nothing is left to show the overlay to.
    if (!app.workers->sleep_for(kDeliveryRepeat)) return;
    if (clock.now() - start >= kDeliveryBudget || !still_pending(overlay, delivery) || !overlay.overlay_visible) break;
    emit_payload<events::TriggerOverlay>(*app.shell, trigger);
  }

  // Taken or consumed by a page, or replaced by a newer trigger whose own delivery now runs.
  if (!still_pending(overlay, delivery)) return;
  drop_pending_of(overlay, delivery);
  // Dismissed meanwhile: whoever dismissed it hid the windows.
  if (!overlay.overlay_visible) return;
  log::warn(kTarget, "overlay trigger not acked — resetting visible so next Cmd+Tab can show",
            {{"budget_ms", kDeliveryBudget.count()}});
  overlay.overlay_visible = false;
  overlay.overlay_ui_active = false;
  overlay.overlay_listeners_ready = false;
  app.overlay->hide_overlay_windows();
}

void build_assign_payload(OverlayTriggerState& overlay, const TapApp& app) {
  auto window = frontmost_focused_window();
  deliver_overlay_trigger(overlay, app, assign_trigger(window ? std::optional(*window) : std::nullopt));
}

void hide_overlay_async(OverlayTriggerState& overlay, const TapApp& app) {
  overlay.overlay_visible = false;
  overlay.overlay_ui_active = false;
  overlay.overlay_listeners_ready = false;
  clear_pending_overlay_trigger(overlay);
  spawn_worker(app, "overlay-hide", [app] {
    app.overlay->hide_overlay_windows();
    emit_event<events::OverlayHide>(*app.shell);
    log::info(kTarget, "overlay dismissed (Cmd+Tab toggle / Escape)");
  });
}

}  // namespace korvanta
