#include "desktop_events/overlay/overlay_trigger.h"

#include <chrono>

#include "core/events.h"
#include "core/workspace_snapshot.h"
#include "platform/os/platform.h"
#include "util/fatal.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::platform::macos::event_tap";
constexpr std::chrono::milliseconds kDeliveryRepeat{50};
// Copies handed to the pages without an answer before a delivery gives up: 5 s of repeats.
constexpr std::uint32_t kDeliveryCopies = 100;
constexpr std::chrono::milliseconds kDeliveryBudget = kDeliveryRepeat * kDeliveryCopies;

// Drops the pending trigger when it is still this delivery's; false when it was not.
bool drop_pending_of(OverlayTriggerState& overlay, std::uint64_t delivery) {
  auto slot = overlay.pending.lock();
  if (!slot->pending || slot->pending->delivery != delivery) return false;
  slot->pending.reset();
  return true;
}

// The main thread hands a copy of this delivery's trigger to the pages: the next copy may follow.
void note_handed(OverlayTriggerState& overlay, std::uint64_t delivery) {
  auto slot = overlay.pending.lock();
  if (!slot->pending || slot->pending->delivery != delivery) return;
  slot->pending->copy_on_its_way = false;
  ++slot->pending->copies_handed;
}

// Whether the pages have had every copy of the budget (false once the trigger is no longer this
// delivery's).
bool budget_spent(OverlayTriggerState& overlay, std::uint64_t delivery) {
  auto slot = overlay.pending.lock();
  return slot->pending && slot->pending->delivery == delivery && slot->pending->copies_handed >= kDeliveryCopies;
}

// Sends this delivery's trigger to every page while it is pending and the overlay is wanted; false
// when it is not. A copy still waiting for the main thread is not joined by another: one at most
// is on its way. Under the order lock: a dismissal's `overlay_hide`, sent after it, then always
// reaches the pages after every copy sent before it, never the other way round. Given the show
// `keyboard_for`, the overlay takes the keyboard for it in the same step on the main thread, right
// after the pages were sent the copy: they hear the trigger before any key typed from then on, and
// whatever a page answers to it comes after the keyboard is the overlay's.
bool send_while_wanted(OverlayTriggerState& overlay, const TapApp& app, std::uint64_t delivery,
                       const nlohmann::json& trigger, std::optional<std::uint64_t> keyboard_for = std::nullopt) {
  auto order = overlay.order.lock();
  if (!overlay.overlay_visible) return false;
  {
    auto slot = overlay.pending.lock();
    if (!slot->pending || slot->pending->delivery != delivery) return false;
    if (slot->pending->copy_on_its_way) return true;
    slot->pending->copy_on_its_way = true;
  }
  app.shell->post([&overlay, shell = app.shell, windows = app.overlay, delivery, trigger, keyboard_for] {
    note_handed(overlay, delivery);
    emit_payload<events::TriggerOverlay>(*shell, trigger);
    if (keyboard_for) windows->take_keyboard(*keyboard_for);
  });
  return true;
}

// Clears what a dismissal clears; the caller holds the order lock.
void dismiss_locked(OverlayTriggerState& overlay, OverlayTriggerState::Order& order, const Dismissal& how) {
  order.last_dismissal = ++order.last;
  if (how.drop_pending) overlay.pending.lock()->pending.reset();
  overlay.overlay_visible = false;
  overlay.overlay_ui_active = false;
  if (!how.keep_listeners_ready) overlay.overlay_listeners_ready = false;
  if (how.state != nullptr) {
    how.state->focus_snapshot.set(std::nullopt);
    how.state->overlay_mode.set("IDLE");
  }
  // Reports are ordered within one opening of the overlay; the next starts afresh.
  overlay.reported.lock()->reset();
  auto slot = overlay.pending.lock();
  slot->open.reset();
  slot->heard.clear();
  slot->held_back.clear();
}

// Whether what `page` draws fits the open opening (see the header).
bool fits(const OverlayTriggerState::PendingSlot& slot, std::string_view page) {
  const auto found = slot.drawn.find(page);
  if (found == slot.drawn.end() || !slot.open) return true;
  const PageDrawn& drawn = found->second;
  if (!drawn.opening && !drawn.ready) return true;
  if (drawn.opening && *drawn.opening == slot.open->delivery) return true;
  if (!drawn.ready) return false;
  const nlohmann::json& trigger = slot.open->trigger;
  const auto named = trigger.find("snapshot_digest");
  return trigger.value("mode", "") == "focus" && named != trigger.end() && named->is_string() &&
         named->get_ref<const std::string&>() == *drawn.ready;
}

// On the main thread, once the delivery's budget has passed: unless a page's answer got there first
// (or the overlay was dismissed meanwhile), the overlay is dismissed, its windows hidden and the
// pages told. Every copy of the trigger was handed before this runs (the delivery sends its copies
// through the main thread's queue and stops before asking for this), so `overlay_hide` follows them.
void give_up_delivery(OverlayTriggerState& overlay, const TapApp& app, std::uint64_t delivery) {
  {
    auto order = overlay.order.lock();
    const bool unanswered = drop_pending_of(overlay, delivery);
    if (!unanswered || !overlay.overlay_visible) return;
    dismiss_locked(overlay, *order, {.state = app.state.get()});
  }
  log::warn(kTarget, "overlay trigger not acked — resetting visible so next Cmd+Tab can show",
            {{"budget_ms", kDeliveryBudget.count()}});
  app.overlay->hide_after_dismissal();
  emit_event<events::OverlayHide>(*app.shell);
}

// The trigger as a delivery sends it: with its number.
nlohmann::json numbered(const OverlayTriggerState::Pending& pending) {
  nlohmann::json sent = pending.trigger;
  sent["delivery"] = pending.delivery;
  return sent;
}

// The trigger as an opening stores and sends it: naming the desktop it opens on by the digest of
// the snapshot the pages would load now, when the program has a desktop to name.
nlohmann::json naming_the_desktop(const nlohmann::json& trigger, const OpeningDesktop& desktop) {
  nlohmann::json named = trigger;
  if (desktop.state != nullptr && desktop.spaces != nullptr) {
    named["snapshot_digest"] = overlay_snapshot_digest(*desktop.state, *desktop.spaces);
  }
  return named;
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
  auto order = overlay.order.lock();
  dismiss_locked(overlay, *order, how);
}

bool dismiss_opening(OverlayTriggerState& overlay, std::uint64_t opening, const Dismissal& how) {
  auto order = overlay.order.lock();
  {
    auto slot = overlay.pending.lock();
    const bool newer_stands = slot->open && slot->open->delivery > opening;
    const bool newer_on_its_way = !slot->open && order->last_show > order->last_dismissal;
    if (newer_stands || newer_on_its_way) return false;
  }
  dismiss_locked(overlay, *order, how);
  return true;
}

std::optional<std::uint64_t> begin_show(OverlayTriggerState& overlay, bool from_overlay_page) {
  auto order = overlay.order.lock();
  if (from_overlay_page && !overlay.overlay_visible) return std::nullopt;
  order->last_show = ++order->last;
  return order->last_show;
}

bool dismissed_since(OverlayTriggerState& overlay, std::uint64_t begun) {
  return overlay.order.lock()->last_dismissal > begun;
}

bool finish_show(OverlayTriggerState& overlay, std::uint64_t begun, bool ui_active) {
  auto order = overlay.order.lock();
  if (order->last_dismissal > begun) return false;
  overlay.overlay_visible = true;
  if (ui_active) overlay.overlay_ui_active = true;
  return true;
}

bool put_away_unless_shown(OverlayTriggerState& overlay, std::optional<std::uint64_t> show,
                           const std::function<void()>& step) {
  auto order = overlay.order.lock();
  const bool dismissed_last = order->last_dismissal > order->last_show;
  const bool failed_last = show == order->last_show && !overlay.overlay_visible;
  if (!dismissed_last && !failed_last) return false;
  step();
  return true;
}

std::uint64_t next_input(OverlayTriggerState& overlay) { return overlay.inputs.fetch_add(1) + 1; }

void report_overlay_mode(OverlayTriggerState& overlay, AppState& state, std::string mode, bool from_overlay_page,
                         const std::optional<ModeStamp>& stamp) {
  auto order = overlay.order.lock();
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
  // Under the order lock, as every copy of a trigger is sent (see send_while_wanted).
  auto order = overlay.order.lock();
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

void set_overlay_ui_active(OverlayTriggerState& overlay, bool active, bool from_overlay_page,
                           std::uint64_t heard) {
  if (!active) {
    // Under the order lock, as an opening stores its trigger: the false is either before the new
    // opening began or judged against it.
    auto order = overlay.order.lock();
    {
      auto slot = overlay.pending.lock();
      if (slot->open && slot->open->delivery > heard) return;
    }
    overlay.overlay_ui_active = false;
    return;
  }
  if (auto begun = begin_show(overlay, from_overlay_page)) (void)finish_show(overlay, *begun, true);
}

Status open_overlay_once(OverlayTriggerState& overlay, shell::Shell& shell, const OpeningDesktop& desktop,
                         const nlohmann::json& trigger, const ShowOverlay& show) {
  const std::uint64_t begun = *begin_show(overlay, false);
  const nlohmann::json named = naming_the_desktop(trigger, desktop);
  nlohmann::json sent;
  std::uint64_t input = 0;
  {
    auto order = overlay.order.lock();
    auto slot = overlay.pending.lock();
    slot->pending.reset();
    input = next_input(overlay);
    slot->open = OverlayTriggerState::Pending{input, named};
    slot->heard.clear();
    sent = numbered(*slot->open);
  }
  if (Status shown = show(begun); !shown) {
    // An opening that never showed does not stand; a newer one that replaced it meanwhile does.
    auto order = overlay.order.lock();
    auto slot = overlay.pending.lock();
    if (slot->open && slot->open->delivery == input) {
      slot->open.reset();
      slot->heard.clear();
    }
    return shown;
  }
  // Under the order lock, as every copy of a delivered trigger is sent (see send_while_wanted).
  auto order = overlay.order.lock();
  if (order->last_dismissal < begun) emit_payload<events::TriggerOverlay>(shell, sent);
  return {};
}

void deliver_overlay_trigger(OverlayTriggerState& overlay, const TapApp& app, const nlohmann::json& stored,
                             std::optional<std::uint64_t> begun, std::optional<std::uint64_t> input) {
  const std::uint64_t since = begun ? *begun : *begin_show(overlay, false);
  // The desktop the pages will open on, by its digest: a page that drew that snapshot already may
  // show what it drew from the first frame.
  const nlohmann::json trigger_of_now = naming_the_desktop(stored, {app.state.get(), app.spaces});
  Stored ours;
  {
    auto order = overlay.order.lock();
    if (order->last_dismissal > since) return;
    overlay.overlay_listeners_ready = false;
    ours = store_pending(overlay, trigger_of_now, input ? *input : next_input(overlay));
  }
  const std::uint64_t delivery = ours.pending.delivery;
  const nlohmann::json trigger = numbered(ours.pending);
  // The first emission goes out before the windows are shown, for two reasons. A page whose window
  // has just appeared is busy drawing for tens of milliseconds before it runs any script, so the
  // pages start opening sooner this way. And the window that takes the focus may take the pending
  // trigger before a first emission after the show, which would then never be sent, and the other
  // displays' pages would never hear the trigger.
  // With it, the keyboard: a key typed from then on is the overlay's, also while every window waits
  // for its page.
  (void)send_while_wanted(overlay, app, delivery, trigger, since);
  // The show waits for a page's first report (see the header); the program stopping ends it all.
  if (!app.workers->sleep_for(kDeliveryRepeat, ours.opened)) return;
  (void)app.overlay->show_overlay_windows(true, since);
  while (!budget_spent(overlay, delivery)) {
    // Taken or consumed by a page, replaced by a newer trigger whose own delivery now runs, or
    // dismissed meanwhile (whoever dismissed it hid the windows and told the pages).
    if (!send_while_wanted(overlay, app, delivery, trigger)) {
      drop_pending_of(overlay, delivery);
      return;
    }
    // The program is stopping: nothing is left to show the overlay to.
    if (!app.workers->sleep_for(kDeliveryRepeat)) return;
  }
  app.shell->post([&overlay, app, delivery] { give_up_delivery(overlay, app, delivery); });
}

void build_assign_payload(OverlayTriggerState& overlay, const TapApp& app, std::optional<std::uint64_t> begun,
                          std::optional<std::uint64_t> input) {
  auto window = frontmost_focused_window();
  deliver_overlay_trigger(overlay, app, assign_trigger(window ? std::optional(*window) : std::nullopt), begun, input);
}

void hide_overlay_async(OverlayTriggerState& overlay, const TapApp& app) {
  dismiss_overlay(overlay, {.state = app.state.get(), .drop_pending = true});
  // Both go through the main thread's queue, in this order (see the header).
  app.overlay->hide_after_dismissal();
  emit_event<events::OverlayHide>(*app.shell);
  log::info(kTarget, "overlay dismissed (Cmd+Tab toggle / Escape)");
}

namespace {

// Takes the step that brings out window `window` when it is held (by hold `hold`, when given); the
// caller holds the pending lock and runs the step once it has let go of it.
std::function<void()> take_held(OverlayTriggerState::PendingSlot& slot, std::string_view window,
                                std::optional<std::uint64_t> hold = std::nullopt) {
  auto held = slot.held_back.find(window);
  if (held == slot.held_back.end() || (hold && held->second.hold != *hold)) return {};
  std::function<void()> bring_out = std::move(held->second.bring_out);
  slot.held_back.erase(held);
  return bring_out;
}

}  // namespace

void page_draws(OverlayTriggerState& overlay, std::string_view page, PageDrawn drawn) {
  std::function<void()> bring_out;
  {
    auto slot = overlay.pending.lock();
    slot->drawn.insert_or_assign(std::string(page), std::move(drawn));
    if (!fits(*slot, page)) return;
    bring_out = take_held(*slot, page);
  }
  if (bring_out) bring_out();
}

void page_restarted(OverlayTriggerState& overlay, std::string_view page) {
  std::function<void()> bring_out;
  {
    auto slot = overlay.pending.lock();
    if (auto drawn = slot->drawn.find(page); drawn != slot->drawn.end()) slot->drawn.erase(drawn);
    if (auto heard = slot->heard.find(page); heard != slot->heard.end()) slot->heard.erase(heard);
    bring_out = take_held(*slot, page);
  }
  if (bring_out) bring_out();
}

std::optional<std::uint64_t> hold_back_unless_fits(OverlayTriggerState& overlay, std::string_view window,
                                                   std::function<void()> bring_out) {
  auto slot = overlay.pending.lock();
  if (fits(*slot, window)) {
    (void)take_held(*slot, window);
    return std::nullopt;
  }
  const std::uint64_t hold = ++slot->holds;
  slot->held_back.insert_or_assign(std::string(window), OverlayTriggerState::PendingSlot::Held{hold, std::move(bring_out)});
  return hold;
}

bool bring_out_overdue(OverlayTriggerState& overlay, std::string_view window, std::uint64_t hold) {
  std::function<void()> bring_out = take_held(*overlay.pending.lock(), window, hold);
  if (!bring_out) return false;
  bring_out();
  return true;
}

void let_go(OverlayTriggerState& overlay, std::string_view window) { (void)take_held(*overlay.pending.lock(), window); }

}  // namespace korvanta
