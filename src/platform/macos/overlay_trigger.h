#pragma once
// The overlay trigger: the mode the overlay should open in (an `OverlayTrigger` JSON object), kept
// as the pending trigger until a page takes it, and three flags that say whether the overlay is
// visible (or on its way), takes keys, and has a page listening since the last trigger.
//
// Delivery sends `trigger_overlay` once, shows the overlay windows click-through, and goes on
// sending it every 50 ms until a page takes or consumes the pending trigger, the overlay is
// dismissed, a newer trigger replaces it, or 5 s pass; after 5 s the overlay is reset and hidden
// without `overlay_hide`, so that the next Cmd+Tab starts afresh. The pending mutex is held only
// for a copy, a replace or a take.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/macos/ax.h"
#include "platform/macos/tap_app.h"
#include "util/rwlock.h"

namespace korvanta {

struct OverlayTriggerState {
  std::atomic<bool> overlay_visible{false};
  std::atomic<bool> overlay_ui_active{false};
  std::atomic<bool> overlay_listeners_ready{false};

  // The pending trigger and the delivery that stored it, behind the pending mutex.
  struct Pending {
    std::uint64_t delivery = 0;
    nlohmann::json trigger;
  };
  struct PendingSlot {
    std::optional<Pending> pending;
    std::uint64_t last_delivery = 0;  // numbers each delivery
  };
  Locked<PendingSlot> pending;
};

// Starts a short-lived worker through the application's workers. A worker that cannot be started
// is logged (unless the program is stopping) and its work dropped; false then.
bool spawn_worker(const TapApp& app, const char* name, std::function<void()> body);

// The trigger payloads; keys in byte order.
nlohmann::json focus_trigger(bool reverse);
nlohmann::json assign_trigger(const std::optional<FrontmostWindow>& window);
nlohmann::json edit_layout_trigger();

// Drops the pending trigger, then clears `overlay_ui_active` and `overlay_visible`.
void reset_overlay_trigger(OverlayTriggerState& overlay);
// A page listens: sets `overlay_listeners_ready` and sends the pending trigger again at once (it
// stays pending).
void mark_overlay_listeners_ready(OverlayTriggerState& overlay, const TapApp& app);
// Removes and answers the pending trigger.
std::optional<nlohmann::json> take_pending_overlay_trigger(OverlayTriggerState& overlay);
void clear_pending_overlay_trigger(OverlayTriggerState& overlay);
// `overlay_ui_active` = active; true also sets `overlay_visible`.
void set_overlay_ui_active(OverlayTriggerState& overlay, bool active);

// Runs on a worker: stores the trigger, sends it, shows the overlay and repeats `trigger_overlay`
// (see above). Ends at once, leaving the overlay as it is, when the program is stopping.
void deliver_overlay_trigger(OverlayTriggerState& overlay, const TapApp& app, const nlohmann::json& trigger);
// Runs on a worker: the assign trigger for the frontmost window (mode only when there is none),
// then its delivery.
void build_assign_payload(OverlayTriggerState& overlay, const TapApp& app);
// Clears the overlay state at once on the calling thread, then hides the overlay windows and sends
// `overlay_hide` on a worker.
void hide_overlay_async(OverlayTriggerState& overlay, const TapApp& app);

}  // namespace korvanta
