#pragma once
// The tap callback: for every key event that reaches the tap it decides whether macOS sees it, and
// turns the keys it takes into overlay actions. Cmd+Tab opens the overlay in focus mode (Shift, in
// the event or held since the last modifier change, makes it reverse) or dismisses it; Cmd+grave
// opens it in assign mode or dismisses it; Escape dismisses it; while the overlay takes keys, the
// digits 1-9 and the navigation keys go to the page as events. A taken Cmd+Tab (or Cmd+grave)
// swallows further presses of that key until Cmd is released. When every screen has a single layer
// with a single section, Cmd+Tab reaches the system switcher.
//
// It runs on the tap thread. It holds the tap mutex only to read the flags, update the key bytes and
// copy the application handle; the pass-through test (which only tries the workspace read lock) and
// the focus capture run in it. The events it sends to the pages (keys, and `overlay_hide` when it
// dismisses the overlay) are posted to the main thread's queue, never waited for, so the pages hear
// them in the order the tap took them; showing and hiding the windows runs on one worker started
// per event. The path of an ordinary key takes no allocation.
#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop_events/event_tap.h"
#include "platform/os/event_taps.h"

namespace korvanta {

// macOS virtual key codes.
inline constexpr std::uint16_t kKeyTab = 48;
inline constexpr std::uint16_t kKeyGrave = 50;
inline constexpr std::uint16_t kKeyEscape = 53;

// The top-row digit of a key code, 1 to 9; none for every other key (0 and the keypad included).
std::optional<int> digit_of(std::uint16_t key_code);
// "Enter", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home" or "End"; none otherwise.
std::optional<std::string_view> navigation_key_of(std::uint16_t key_code);

os::TapVerdict event_tap_callback(EventTap& tap, const os::TapEvent& event);

enum class CmdTabRoute { pass, intercept };
// Pass when every screen's live layer set is one layer of one section (or there is no screen);
// intercept when that is not so, when there is no application state, or when the workspace lock is
// not free for reading at once.
CmdTabRoute cmd_tab_passes_through(const TapApp& app);

// On the tap thread: captures the focus, marks the overlay visible and starts the focus delivery.
void show_overlay_for_cmd_tab(OverlayTriggerState& overlay, const TapApp& app, bool reverse);
// On the tap thread: clears the focus snapshot, marks the overlay visible and starts the assign
// delivery.
void trigger_assign_overlay(OverlayTriggerState& overlay, const TapApp& app);

}  // namespace korvanta
