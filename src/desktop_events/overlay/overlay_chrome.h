#pragma once
// The overlay windows: one borderless, transparent, always-on-top webview window per display,
// labelled "overlay-" followed by the display's index, created hidden and kept in step with the
// display list. They are shown over every display (click-through, so the pointer reaches what lies
// beneath, or taking the mouse), on one display only, and hidden again; hiding never destroys a
// window. Showing hides the Dock and hiding restores it (see dock_chrome).
//
// Every step is a window request (see shell/shell.h): made on the main thread it runs at once,
// made elsewhere it is posted in call order and not waited for; closes are always posted. The
// only wait is a show's Dock step (at most 500 ms); a hide never waits. A failed place, size or
// show ends the operation with the shell's text, sets no flag and takes back what it showed (see
// below); click-through, focus, hide and close failures are ignored; effect requests that cannot
// be made are logged.
//
// The windows and the Dock belong to the newest of the shows and dismissals (see overlay_trigger).
// A hide, and a show that failed or that a dismissal overtook, put them away in one step on the
// main thread behind the requests made so far, and only when no show owns them then: no window
// stays up while the flags say hidden, and no late hide takes down a newer show's windows.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "desktop_events/overlay/dock_chrome.h"
#include "macos/displays.h"
#include "desktop_events/overlay/overlay_trigger.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"
#include "util/result.h"

namespace korvanta {

inline constexpr std::string_view kOverlayLabelPrefix = "overlay-";
// Nothing creates a window with this label any more; one that exists is closed and hidden.
inline constexpr std::string_view kLegacyOverlayLabel = "overlay";
// The visual material applied behind the page while the overlay is shown.
inline constexpr const char* kOverlayEffect = "fullScreenUI";
// The smallest inner size a new overlay window is created with; every show sizes it exactly.
inline constexpr double kOverlayMinSize = 64;
// How long a window held back for its page waits at the most before it is shown all the same. A
// page that draws the opening reports it within a few hundred milliseconds, and within about a
// second and a quarter beside a busy loop on every core; shown before, the window would show what
// its page drew for an earlier opening. This is for a page that never says. Once brought out, the
// window itself waits at most another second for that frame to be in it (the shell's own step of
// the same wait), so no window of an opening is off the screen for more than 3 s in all.
inline constexpr std::chrono::milliseconds kHeldBackPatience{2000};

std::string overlay_label(std::uint32_t display_index);
// At least 8 bytes, the first 8 being "overlay-".
bool is_overlay_label(std::string_view label);
// A hidden, undecorated, transparent, unfocused, shadowless window kept above the others, at the
// display's top-left corner and at least 64 by 64 points (a size that is not a number gives 64).
shell::WindowOptions overlay_window_options(const DisplayInfo& display);
// Moves the window to the display's top-left corner, then sizes it to the display, unclamped.
Status place_overlay_window(shell::Shell& shell, const std::string& label, const DisplayInfo& display);
// Asks for the overlay's effect, or for none; a request that cannot be made is logged at warn.
void apply_overlay_vibrancy(shell::Shell& shell, const std::string& label);
void clear_overlay_vibrancy(shell::Shell& shell, const std::string& label);

// Regular policy, activation, and the keyboard to the visible overlay window that holds it (see
// overlay_keyboard; with none visible, to none); the policy stays regular. Main thread only; never
// fails.
void refocus_overlay(shell::Shell& shell);

// The overlay windows of one shell, over the state they keep in step: the overlay trigger's flags
// and dismissals, the Dock, the focus snapshot and the overlay mode. Cheap to build; holds
// references only.
//
// A show that a dismissal overtakes (one that came while the show ran) sets no flag and puts its
// windows away again, Dock shown, unless a newer show owns them. A show given `begun` is that show
// (see begin_show). `spaces`, the Spaces as last seen, lets an opening name the desktop it opens on
// (see open_overlay_once); null where there are none.
class OverlayChrome final : public shell::OverlayWindows {
 public:
  OverlayChrome(shell::Shell& shell, AppState& state, DockState& dock, OverlayTriggerState& trigger,
                SpaceState* spaces = nullptr)
      : shell_(shell), state_(state), dock_(dock), trigger_(trigger), spaces_(spaces) {}

  // Closes the overlay windows of displays that are gone (all of them for an empty list) and the
  // legacy window, and creates a hidden window for each display that has none. Fails with
  // "create <label>: <shell's text>"; windows created before it stay.
  Status prepare_overlay_windows(const std::vector<DisplayInfo>& displays);
  // Reconciles with the current displays, then places and shows every overlay window, focuses
  // one, sets `overlay_visible` and `overlay_ui_active`, and hides the Dock.
  Status show_overlay_windows(bool click_through);
  Status show_overlay_windows(bool click_through, std::uint64_t begun) override;
  // Drops the focus snapshot, then shows the overlay taking the mouse.
  Status show_overlay_interactive();
  Status show_overlay_interactive(std::uint64_t begun);
  // Opens the layout editor: the overlay shown taking the mouse, and the trigger {"mode":
  // "edit_layout"} sent once (see open_overlay_once). Fails as the show does.
  Status open_layout_editor();
  // The desktop an opening of these windows opens on.
  OpeningDesktop desktop() const { return {&state_, spaces_}; }
  // The keyboard is the overlay's from the opening `begun` on (see OverlayWindows::take_keyboard):
  // the window that holds it for every display takes it, on the main thread.
  void take_keyboard(std::uint64_t begun) override;
  // Dismisses the overlay (the focus snapshot dropped, the overlay mode "IDLE", the flags clear),
  // then hides it as hide_after_dismissal does.
  void hide_overlay_windows() override;
  // The same, asked by an overlay page putting away the opening numbered `opening`: nothing
  // happens when a newer opening stands or is on its way (see dismiss_opening).
  void hide_overlay_windows_of(std::uint64_t opening);
  // Unless a show has begun since the newest dismissal: restores the Dock and hides every overlay
  // window with click-through on and no effect. Never waits.
  void hide_after_dismissal() override;
  // Shows the overlay on the display with that index only (the others hidden), taking the mouse
  // there when `interactive` is true; without an index on every display, click-through. Sets only
  // `overlay_visible`; leaves the Dock alone.
  Status isolate_overlay_screen(std::optional<std::uint32_t> display_index, std::optional<bool> interactive);
  Status isolate_overlay_screen(std::optional<std::uint32_t> display_index, std::optional<bool> interactive,
                                std::uint64_t begun);

  OverlayTriggerState& trigger() { return trigger_; }

 private:
  // Shows every display's window, the keyboard first; shows nothing once the show `begun` is
  // overtaken.
  Status show_on_every_display(bool click_through, std::uint64_t begun);
  // Places the window on its display and brings it out, now or once its page draws what fits the
  // opening (see hold_back_unless_fits in overlay_trigger), or at the latest after
  // kHeldBackPatience; a failure of that later step is logged. The keyboard is not its business:
  // the step that shows it gave it already (see overlay_keyboard).
  Status place_and_bring_out(const std::string& label, const DisplayInfo& display, bool click_through);
  Status show_on_one_display(std::optional<std::uint32_t> display_index, std::optional<bool> interactive);
  // Restores the Dock and hides every overlay window, on the main thread behind the requests made
  // so far, when no show owns them (see put_away_unless_shown in overlay_trigger): `show` is the
  // caller's own show that failed or was overtaken.
  void put_away_unless_shown(std::optional<std::uint64_t> show);

  shell::Shell& shell_;
  AppState& state_;
  DockState& dock_;
  OverlayTriggerState& trigger_;
  SpaceState* spaces_;
};

}  // namespace korvanta
