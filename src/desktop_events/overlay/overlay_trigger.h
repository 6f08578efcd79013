#pragma once
// The overlay trigger: the mode the overlay should open in (an `OverlayTrigger` JSON object), kept
// pending until a page takes it, and three flags: the overlay is visible (or on its way), takes
// keys, has a page listening since the last trigger.
//
// Delivery sends `trigger_overlay`, shows the windows once a page has reported its mode (or at the
// first repeat), and repeats it every 50 ms until a page takes or consumes it, the overlay is
// dismissed or a newer trigger replaces it. Copies go through the main thread one at a time; the
// budget is 100 copies the main thread has handed (5 s when idle), so a held main thread does not
// spend it. The give-up is judged on the main thread: it dismisses, hides the windows and sends
// `overlay_hide` after every copy. Each copy carries its delivery's number; a trigger once taken is
// given, once, to an overlay page that listens late, until the overlay is dismissed.
//
// Inputs (triggers and tap digits) are numbered in the order the tap took them, so every page
// agrees on their order and acts on a press once. Shows and dismissals are numbered from one
// sequence: a show sets the flags only when no dismissal came after it began, and the windows and
// the Dock belong to the newest show or dismissal. Calls of an overlay page whose activation was
// dismissed (the overlay no longer visible) change nothing; nor does a page's word that the overlay
// no longer takes keys when the page had not heard the trigger of the opening that stands, nor a
// page's hide of an older opening than the one that stands (see dismiss_opening). Every opening
// has a number: a trigger sent once (see open_overlay_once) takes one as a delivery does.
//
// A window is brought out only while what its page draws fits the opening: nothing, a view of the
// open trigger's own opening, or, for a Cmd+Tab, the screen picking of the desktop the trigger names
// (by its snapshot's digest), kept ready or left from an earlier opening. A window kept ready while
// hidden goes on showing what it drew last: the view of an earlier opening, or the screen picking
// of the desktop as it was. Shown as it is, it would show that first and then take it away. Such a
// window waits, whoever shows it (a delivery, at its first report or at its fallback, or a page's
// own show), until its page says it draws what fits.
//
// Locks: the order lock (shows and dismissals) comes before the pending lock and the reported lock,
// which are never held together; none is held while waiting for another thread, nor while a
// held-back window is brought out. Dismissals, finished shows and `set_overlay_ui_active` write the
// flags under the order lock. Two writes are plain atomic stores outside it: the tap marking a
// trigger on its way (`overlay_visible`, cleared again when no worker starts) and
// `mark_overlay_listeners_ready`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "macos/ax.h"
#include "desktop_events/overlay/tap_app.h"
#include "util/result.h"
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

// What an overlay page's window draws, as the page says once it is drawn: nothing (neither), the
// screen picking a Cmd+Tab opens on, on the desktop of a digest (`ready`: kept ready while hidden,
// or shown as an opening's own view), or a view of the opening of a numbered trigger (`opening`; 0
// for one the page cannot name). An opening's screen picking is both.
struct PageDrawn {
  std::optional<std::string> ready;
  std::optional<std::uint64_t> opening;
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
    // What each overlay page's window draws, as the page last said; a page that has not said draws
    // nothing.
    std::map<std::string, PageDrawn, std::less<>> drawn;
    // The windows a show held back (see hold_back_unless_fits), each with its hold's number and the
    // step that brings it out.
    struct Held {
      std::uint64_t hold = 0;
      std::function<void()> bring_out;
    };
    std::map<std::string, Held, std::less<>> held_back;
    std::uint64_t holds = 0;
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
// The dismissal an overlay page asks for when it puts away the opening numbered `opening`: made
// unless a newer opening stands (the open trigger's number is higher) or is on its way (no trigger
// is open and a show has begun since the newest dismissal: the tap reset the overlay for a key whose
// delivery has not stored its trigger yet). Then the page's word is late, nothing changes, and the
// answer is false.
bool dismiss_opening(OverlayTriggerState& overlay, std::uint64_t opening, const Dismissal& how = {});
// The number of a show as it begins; none for a call of an overlay page once the overlay is no
// longer visible.
std::optional<std::uint64_t> begin_show(OverlayTriggerState& overlay, bool from_overlay_page);
// Whether a dismissal came after the show `begun` began: the show is overtaken.
bool dismissed_since(OverlayTriggerState& overlay, std::uint64_t begun);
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
// overlay page whose activation was dismissed. `heard` is the newest input number the caller had
// heard (0 for none): a false from a caller that had not heard the open trigger is about an older
// opening and changes nothing.
void set_overlay_ui_active(OverlayTriggerState& overlay, bool active, bool from_overlay_page = false,
                           std::uint64_t heard = 0);

// The desktop an opening opens on: the application state and the Spaces as last seen. Where either
// is absent (the program has no state, a test names no Spaces) the opening names no desktop.
struct OpeningDesktop {
  AppState* state = nullptr;
  SpaceState* spaces = nullptr;
};

// How an opening shows the overlay, given the show's number (see begin_show).
using ShowOverlay = std::function<Status(std::uint64_t begun)>;
// An opening whose trigger is sent once instead of delivered (the tray's Show and Edit Layout, the
// coach-tip replay, the settings page's layout editor). It takes the next input number and stands
// as the open trigger, as a delivered one does: a page's late word about an older opening does not
// end it, and a page that listens late is still given it. A trigger still pending from an older
// delivery goes. The trigger names the desktop as a delivered one does (`snapshot_digest`, see
// deliver_overlay_trigger). Then `show`; once it has shown the overlay, and unless a dismissal
// came meanwhile, the pages are sent the trigger with its number. A show that fails leaves the
// trigger open no longer (unless a newer opening replaced it meanwhile). Answers the show's outcome.
Status open_overlay_once(OverlayTriggerState& overlay, shell::Shell& shell, const OpeningDesktop& desktop,
                         const nlohmann::json& trigger, const ShowOverlay& show);

// Runs on a worker: stores the trigger with `snapshot_digest` (the digest of the desktop the
// pages would load now, when the app names its state and Spaces: a page that holds that snapshot
// draws it from the first frame, one that does not waits for it), sends it, takes the keyboard for
// the overlay (after the first copy, so that the pages hear the trigger before any key typed from
// then on), shows the overlay and repeats `trigger_overlay` (see above). `begun` is the show the trigger began (one begun now when not given): a trigger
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
// Clears the overlay state at once on the calling thread, then asks the main thread to hide the
// overlay windows (unless a show has begun by then) and only then to send `overlay_hide`: the pages
// hear it after every key before it and before any trigger after it, and once their windows are off
// the screen, so what they draw for the next opening from then on is never seen on the way out.
// Never waits.
void hide_overlay_async(OverlayTriggerState& overlay, const TapApp& app);

// Overlay page `page` draws `drawn` from now on. A window held back for it is brought out (on the
// calling thread) once that fits the opening.
void page_draws(OverlayTriggerState& overlay, std::string_view page, PageDrawn drawn);
// Overlay page `page` starts afresh: its window's first load, or a reload after its web process
// ended. It draws nothing yet and has heard no opening: a window held back for it is brought out (on
// the calling thread), and the open trigger is given to it when it asks (see
// take_pending_overlay_trigger).
void page_restarted(OverlayTriggerState& overlay, std::string_view page);
// Whether a show must hold back window `window`: its page draws what does not fit the opening (with
// no open trigger, nothing is held back). When so, `bring_out` is kept and runs once its page draws
// what fits, unless a dismissal or another show's decision on that window comes first (see let_go);
// the answer is the hold's number (see bring_out_overdue).
std::optional<std::uint64_t> hold_back_unless_fits(OverlayTriggerState& overlay, std::string_view window,
                                                   std::function<void()> bring_out);
// A page that never says it draws what fits (it dropped the opening, or its window was made anew)
// must not keep its window, and the display, waiting for good: once the hold's time is up, the
// window held by hold `hold` comes out all the same (on the calling thread). False when nothing was
// still held by that hold: brought out already, or let go by a dismissal or a newer show.
bool bring_out_overdue(OverlayTriggerState& overlay, std::string_view window, std::uint64_t hold);
// A show or a hide has decided window `window` afresh: a step held back for it is dropped.
void let_go(OverlayTriggerState& overlay, std::string_view window);

}  // namespace korvanta
