/*
 * Runs the first-run arm as a fixed sequence of injectable steps and builds those steps over the
 * process's event tap, so the same sequence can drive the real tap or a fake. event_tap_arm_steps
 * captures the tap by reference, so the returned ArmSteps must not outlive it. The arm disarms
 * first, makes the tap stable before and after the resign, and arms and records onboarding only at
 * the end. The coach-tip replay clears the seen tips, emits the replay event and opens the layout
 * editor.
 */
#include "startup/first_run.h"

#include "desktop_events/overlay/dock_chrome.h"
#include "core/events.h"
#include "desktop_events/overlay/overlay_trigger.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::commands";

// How long the tap has to become stable before and after the program leaves the foreground.
constexpr std::uint64_t kStableBeforeResignSeconds = 3;
constexpr std::uint64_t kStableAfterResignSeconds = 5;

}  // namespace

ArmSteps event_tap_arm_steps(EventTap& tap, std::function<void()> resign_to_accessory) {
  return {
      .set_cmd_tab_armed = [&tap](bool armed) { set_cmd_tab_armed(tap, armed); },
      .reset_overlay_trigger = [&tap] { reset_overlay_trigger(tap.trigger); },
      .kick_event_tap = [&tap] { kick_event_tap(tap); },
      .wait_until_tap_stable = [&tap](std::uint64_t budget) { return wait_until_tap_stable(tap, budget); },
      .resign_to_accessory = std::move(resign_to_accessory),
      .restart_event_tap = [&tap] { return restart_event_tap(tap); },
      .wait_for_tap_rebuild = [&tap](std::uint64_t epoch) { return wait_for_tap_rebuild(tap, epoch); },
      .stopping = [&tap] { return tap.workers.stopping(); },
  };
}

Status first_run_arm(const ArmSteps& steps) {
  // While disarmed the tap passes every key event through unchanged.
  steps.set_cmd_tab_armed(false);
  steps.reset_overlay_trigger();
  steps.kick_event_tap();
  (void)steps.wait_until_tap_stable(kStableBeforeResignSeconds);
  if (steps.stopping()) return fail(kArmStopped);
  steps.resign_to_accessory();
  steps.kick_event_tap();
  if (!steps.wait_until_tap_stable(kStableAfterResignSeconds)) {
    if (steps.stopping()) return fail(kArmStopped);
    log::warn(kTarget, "arm: tap not stable after resign — hard-restart once");
    // restart_event_tap's answer, the epoch from before the restart, is handed straight to
    // wait_for_tap_rebuild; the rebuild is tried only once.
    if (!steps.wait_for_tap_rebuild(steps.restart_event_tap())) {
      return fail(steps.stopping() ? kArmStopped : kArmNotReady);
    }
  }
  steps.reset_overlay_trigger();
  steps.set_cmd_tab_armed(true);
  (void)store_onboarding_completed(true);
  log::info(kTarget, "first-run arm: Cmd+Tab armed");
  return {};
}

Result<Prefs> clear_coach_seen() {
  return update_prefs([](Prefs& prefs) { prefs.coach_seen.clear(); });
}

Status replay_coach_tips(shell::Shell& shell, const std::function<Status()>& open_layout_editor) {
  (void)clear_coach_seen();
  emit_event<events::ReplayCoachTips>(shell);
  return open_layout_editor();
}

Status first_run_arm(shell::Shell& shell, EventTap& tap) {
  // The steps are built for this one call and dropped when it returns, so the references to shell
  // and tap they hold end with it.
  return first_run_arm(event_tap_arm_steps(tap, [&shell] { resign_to_accessory(shell); }));
}

}  // namespace korvanta
