#pragma once
// Two sequences that tie the interceptor, the window system and the preferences together.
//
// The first-run arm makes Cmd+Tab interception live once onboarding is finished: it disarms, makes
// sure the event tap runs and is healthy after the program has left the foreground (forcing one
// rebuild when it is not), and only then arms the interceptor and records onboarding as complete.
// It blocks its caller for the whole sequence, up to about 15 s.
//
// The coach-tip replay forgets which first-use tips were seen, tells the pages to replay them and
// opens the overlay's layout editor so that the tips show again.
#include <cstdint>
#include <functional>

#include "desktop_events/event_tap.h"
#include "state/prefs.h"
#include "shell/shell.h"
#include "util/result.h"

namespace korvanta {

inline constexpr const char* kArmNotReady = "Cmd+Tab interceptor not ready after first-run arm — relaunch Korvanta";
inline constexpr const char* kArmStopped = "first-run arm stopped: the program is stopping";

// The interceptor and window-system steps the arm takes: the process's event tap and Dock control,
// or a test's fake.
struct ArmSteps {
  std::function<void(bool armed)> set_cmd_tab_armed;
  std::function<void()> reset_overlay_trigger;
  std::function<void()> kick_event_tap;
  std::function<bool(std::uint64_t budget_seconds)> wait_until_tap_stable;
  std::function<void()> resign_to_accessory;
  // Answers the tap epoch before the restart, for wait_for_tap_rebuild.
  std::function<std::uint64_t()> restart_event_tap;
  std::function<bool(std::uint64_t epoch_before)> wait_for_tap_rebuild;
  // Whether the program is stopping; the waits above then end early.
  std::function<bool()> stopping = [] { return false; };
};

// The steps on the process's event tap and trigger state; `resign_to_accessory` is the Dock module's.
ArmSteps event_tap_arm_steps(EventTap& tap, std::function<void()> resign_to_accessory);

// Succeeds armed, with onboarding recorded as complete in prefs.json (a failed save is ignored).
// Fails with kArmNotReady when the tap was not stable after the resign and one forced rebuild did
// not bring a stable tap, and with kArmStopped as soon as a wait ended because the program is
// stopping; the interceptor then stays disarmed and prefs.json is not touched.
Status first_run_arm(const ArmSteps& steps);
// The same on the process's event tap, resigning to an accessory through the Dock module.
Status first_run_arm(shell::Shell& shell, EventTap& tap);

// Empties `coach_seen` in prefs.json and answers the saved prefs, or the save's error text.
Result<Prefs> clear_coach_seen();

// Clears the seen tips (ignoring a failure), emits `replay_coach_tips`, then opens the layout
// editor on the overlay (see OverlayChrome::open_layout_editor), whose failure is the error.
Status replay_coach_tips(shell::Shell& shell, const std::function<Status()>& open_layout_editor);

}  // namespace korvanta
