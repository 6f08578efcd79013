#pragma once
// The overlay trigger: the mode the overlay should open in (an `OverlayTrigger` JSON object), kept
// as the pending trigger until a page takes it, and three flags that say whether the overlay is
// visible (or on its way), takes keys, and has a page listening since the last trigger.
//
// Delivery sends `trigger_overlay` once, shows the overlay windows click-through, and goes on
// sending it every 50 ms until a page takes or consumes the pending trigger, the overlay is
// dismissed, a newer trigger replaces it, or the pages have had 100 copies (5 s on an idle
// machine); then the overlay is dismissed, its windows hidden and the pages told (`overlay_hide`),
// so that the next Cmd+Tab starts afresh.
//
// Every copy reaches the pages through the main thread, and every answer of theirs comes back
// through it; a busy machine may hold it for seconds (a window's first paint at a display's size).
// A page cannot answer a copy it has not had, nor be heard while the thread is held, so the budget
// is not a time: a copy is sent only once the main thread has handed the one before it, and the
// delivery gives up only after 100 copies handed, 50 ms or more apart, went unanswered. A held
// main thread hands none, and the budget waits with it. The time-out is judged on the main
// thread after the last copy: a page's answer that reached the core before it wins, and the
// `overlay_hide` it sends follows every copy, so a page that heard the trigger and answers later
// still ends idle with the core.
//
// The windows are shown once an overlay page has reported the mode it opens in, or when the first
// repeat is due (pages that are not listening yet). Showing a window holds the main thread while
// its page paints at the size of its display, tens of milliseconds and more on a busy machine,
// and every page call waits behind it: the first report, which tells the tap where keys go, comes
// first. The pending mutex is held only
// for a copy, a replace or a take. Every copy a delivery sends carries its number as `delivery`,
// so that a page tells the repeats of the trigger that opened it from a fresh request.
//
// Once a page has taken the trigger it stays open for the others until the overlay is dismissed:
// an overlay page whose listeners come up late asks for the pending trigger and gets that one,
// once.
//
// Inputs the overlay pages act on, triggers and tap digits, are numbered in the order the tap saw
// them (a trigger's `delivery`, a digit's `press`): every page then agrees which of two came first,
// whichever it heard first, and a press one page has acted on is not acted on again by another.
//
// Shows and dismissals take their numbers from one sequence as they begin. A show sets the flags
// only when no dismissal came after it began, so a show that began before a dismissal never
// outlives it; the windows (and the Dock) belong to the newest of them, so a dismissal's hide that
// runs late leaves alone the windows of a show that began after it. Calls of an overlay page that
// would show the overlay or report its mode belong to the activation the page opened: once that
// was dismissed (the overlay no longer visible) they change nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "macos/ax.h"
#include "desktop_events/overlay/tap_app.h"
#include "util/rwlock.h"

namespace korvanta {

// Which of two overlay pages' changes is newer: the input that caused it, a count of the page's
// steps since that input, then the sending page's label.
struct ModeStamp {
  std::uint64_t input = 0;
  std::uint64_t local = 0;
  std::uint64_t seq = 0;
  std::string source;
  friend auto operator<=>(const ModeStamp&, const ModeStamp&) = default;
};

struct OverlayTriggerState {
  std::atomic<bool> overlay_visible{false};
  std::atomic<bool> overlay_ui_active{false};
  std::atomic<bool> overlay_listeners_ready{false};

  // The pending trigger and the delivery that stored it, behind the pending mutex.
  struct Pending {
    std::uint64_t delivery = 0;
    nlohmann::json trigger;
    // A copy waits in the main thread's queue; the next is sent once the main thread has handed it.
    bool copy_on_its_way = false;
    // Copies the main thread has handed to the pages: the delivery's budget is counted in these.
    std::uint32_t copies_handed = 0;
  };
  struct PendingSlot {
    std::optional<Pending> pending;
    // Requested once an overlay page reports the mode it opens in; new with each delivery.
    std::stop_source opened;
    // The trigger the open overlay was opened with, and the overlay pages that have had it.
    std::optional<Pending> open;
    std::set<std::string, std::less<>> heard;
  };
  Locked<PendingSlot> pending;

  // The numbers of the newest show and the newest dismissal, and the last number given; the lock
  // also orders the flags' writes against them.
  struct Order {
    std::uint64_t last = 0;
    std::uint64_t last_show = 0;
    std::uint64_t last_dismissal = 0;
  };
  Locked<Order> order;

  // The last number given to an input (see above).
  std::atomic<std::uint64_t> inputs{0};

  // The newest mode report from an overlay page that carried a stamp since the last dismissal;
  // taken under the order lock. An older one arriving later is dropped.
  Locked<std::optional<ModeStamp>> reported;
};

// The number of the next input.
std::uint64_t next_input(OverlayTriggerState& overlay);

// Starts a short-lived worker through the application's workers. A worker that cannot be started
// ends the program, a fault it cannot recover from; false only when the program is stopping, and
// the work is then dropped.
bool spawn_worker(const TapApp& app, const char* name, std::function<void()> body);

// What a dismissal does beside taking its number, clearing `overlay_visible` and
// `overlay_ui_active` and closing the open trigger.
struct Dismissal {
  AppState* state = nullptr;          // its focus snapshot goes and its overlay mode goes back to "IDLE"
  bool drop_pending = false;          // the pending trigger goes as well
  bool keep_listeners_ready = false;  // `overlay_listeners_ready` stays as it is
};
void dismiss_overlay(OverlayTriggerState& overlay, const Dismissal& how = {});
// The number of a show as it begins; none for a call of an overlay page once the overlay is no
// longer visible.
std::optional<std::uint64_t> begin_show(OverlayTriggerState& overlay, bool from_overlay_page);
// Sets `overlay_visible` (and `overlay_ui_active` when asked) unless a dismissal came after the
// show `begun`; false then.
bool finish_show(OverlayTriggerState& overlay, std::uint64_t begun, bool ui_active);
// Whether the overlay's windows are no show's: the newest of the shows and dismissals is a
// dismissal, or it is `show` (one that failed or was overtaken) while the overlay is not visible.
// When so, `step` runs under the order lock: it comes before any show that begins later.
bool put_away_unless_shown(OverlayTriggerState& overlay, std::optional<std::uint64_t> show,
                           const std::function<void()>& step);
// The mode an overlay page reports; a mode other than "IDLE" from a page whose activation was
// dismissed is dropped. The first other mode from an overlay page tells the delivery the overlay
// has opened.
void report_overlay_mode(OverlayTriggerState& overlay, AppState& state, std::string mode, bool from_overlay_page,
                         const std::optional<ModeStamp>& stamp = std::nullopt);

// The trigger payloads; keys in byte order.
nlohmann::json focus_trigger(bool reverse);
nlohmann::json assign_trigger(const std::optional<FrontmostWindow>& window);
nlohmann::json edit_layout_trigger();

// A dismissal that drops the pending trigger and leaves `overlay_listeners_ready` as it is: the
// step before a new trigger while the overlay is still visible.
void reset_overlay_trigger(OverlayTriggerState& overlay);
// A page listens: sets `overlay_listeners_ready` and sends the pending trigger again at once (it
// stays pending).
void mark_overlay_listeners_ready(OverlayTriggerState& overlay, const TapApp& app);
// Removes and answers the pending trigger; with none pending, the open trigger to an overlay page
// (`caller`) that has not had it yet.
std::optional<nlohmann::json> take_pending_overlay_trigger(OverlayTriggerState& overlay, std::string_view caller = {});
// Drops the pending trigger; `caller` has heard the open one.
void clear_pending_overlay_trigger(OverlayTriggerState& overlay, std::string_view caller = {});
// `overlay_ui_active` = active; true also sets `overlay_visible`, unless the call comes from an
// overlay page whose activation was dismissed.
void set_overlay_ui_active(OverlayTriggerState& overlay, bool active, bool from_overlay_page = false);

// Runs on a worker: stores the trigger, sends it, shows the overlay and repeats `trigger_overlay`
// (see above). `begun` is the show the trigger began (one begun now when not given): a trigger
// dismissed before its worker ran is not delivered at all. `input` is the trigger's input
// number, taken when the key was seen (a new one when not given). Ends at once, leaving the
// overlay as it is, when the program is stopping.
void deliver_overlay_trigger(OverlayTriggerState& overlay, const TapApp& app, const nlohmann::json& trigger,
                             std::optional<std::uint64_t> begun = std::nullopt,
                             std::optional<std::uint64_t> input = std::nullopt);
// Runs on a worker: the assign trigger for the frontmost window (mode only when there is none),
// then its delivery.
void build_assign_payload(OverlayTriggerState& overlay, const TapApp& app,
                          std::optional<std::uint64_t> begun = std::nullopt,
                          std::optional<std::uint64_t> input = std::nullopt);
// Clears the overlay state and sends `overlay_hide` at once on the calling thread, then hides the
// overlay windows on a worker (unless a show has begun since).
void hide_overlay_async(OverlayTriggerState& overlay, const TapApp& app);

}  // namespace korvanta
