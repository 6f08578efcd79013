#pragma once
// The program and the Dock: while the overlay is shown the Dock is hidden, and afterwards the
// presentation options saved at the first hide are written back whole. Also the program's
// activation (bringing itself forward), its activation policy (accessory normally, regular while
// the settings window is in use) and the settings window itself.
//
// Every call into the window system runs on the main thread: at once when the caller is there,
// else posted behind the window requests already posted. The Dock steps and the switch back to
// accessory wait for the main thread, boundedly (500 ms, 2 s); a step that does not answer in time
// only logs its warning, and its work still runs when the main thread gets to it. A caller on the
// main thread never blocks: the step has run before the wait starts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/os/applications.h"
#include "shell/shell.h"
#include "util/result.h"

namespace korvanta {

// Process-wide; nothing persisted. Both fields are atomics: the caller reads `dock_hidden` and the
// main-thread step reads it again, so overlapping shows make at most one change.
struct DockState {
  std::atomic<bool> dock_hidden{false};
  // The presentation options as they were at the hide; 0 again after the restore.
  std::atomic<std::uint64_t> saved_presentation_options{0};
};

inline constexpr std::chrono::milliseconds kDockStepBudget{500};
inline constexpr std::chrono::milliseconds kAccessoryStepBudget{2000};
// The pause after the switch back to accessory, so the system settles before the caller goes on.
inline constexpr std::chrono::milliseconds kAccessorySettle{50};

// Brings the program forward, ignoring the other applications. Not waited for off the main thread.
void activate_app(shell::Shell& shell);
// Regular or accessory; a refusal is ignored. Not waited for off the main thread.
void set_activation_policy(shell::Shell& shell, os::ActivationPolicy policy);

// Hides the Dock for the overlay unless it is hidden already (then it neither posts nor waits).
// Warns "hide_dock_for_overlay: main-thread apply timed out" after 500 ms without an answer.
void hide_dock_for_overlay(shell::Shell& shell, DockState& dock);
// Writes the saved options back when the Dock is hidden for the overlay (else neither posts nor
// waits). Warns "restore_dock_after_overlay: main-thread restore timed out" after 500 ms.
void restore_dock_after_overlay(shell::Shell& shell, DockState& dock);
// Switches back to the accessory policy, waiting at most 2 s ("resign_to_accessory: main-thread
// Accessory flip timed out"), then pauses 50 ms on the injected clock.
void resign_to_accessory(shell::Shell& shell);

// Regular policy, activation, and focus for an onboarding or settings window that is visible.
void activate_for_settings(shell::Shell& shell);
// The label of the settings window, or "settings window missing".
Result<std::string> settings_window(shell::Shell& shell);
// Activates for settings, then shows and focuses the settings window. Fails with "settings window
// missing" or the shell's text; the policy is regular and the program active by then.
Status show_settings(shell::Shell& shell);
// Hides the settings window and switches back to accessory. Fails with "settings window missing"
// (leaving the policy alone) or the shell's text for the hide.
Status hide_settings(shell::Shell& shell);

}  // namespace korvanta
