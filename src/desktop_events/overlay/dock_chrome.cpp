/*
 * Keeps the program's Dock visibility, activation and settings window in step with the overlay and
 * the settings UI. Every change to the application runs inside a closure given to the shell:
 * activate_app and set_activation_policy post theirs without waiting, while the Dock steps and
 * resign_to_accessory go through main_thread_step, which waits a bounded time and only warns on a
 * timeout. DockState is read once before posting and again inside the step, so overlapping calls
 * make at most one change. show_settings and hide_settings build on these and resolve the settings
 * window by label.
 */
#include "desktop_events/overlay/dock_chrome.h"

#include <algorithm>
#include <functional>

#include "platform/os/platform.h"
#include "shell/app_context.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kDockTarget = "korvanta_lib::dock_chrome";
constexpr const char* kPermissionsTarget = "korvanta_lib::permissions_ui";
constexpr const char* kOnboardingLabel = "onboarding";

// Dereferenced unchecked on every use; the platform's own_application must be set.
os::OwnApplication& own_application() { return *os::platform().own_application; }

// Runs `work` on the main thread and waits for it at most `budget`; warns when it did not answer.
void main_thread_step(shell::Shell& shell, std::chrono::milliseconds budget, const char* target,
                      const char* warning, std::function<void()> work) {
  if (!shell.run_and_wait(std::move(work), budget)) log::warn(target, warning);
}

bool window_exists(shell::Shell& shell, const std::string& label) {
  const std::vector<std::string> labels = shell.window_labels();
  return std::ranges::find(labels, label) != labels.end();
}

// Focuses the window when it exists and is visible; failures are ignored.
void focus_if_visible(shell::Shell& shell, const std::string& label) {
  // Only an answer of true focuses; any other answer leaves the window alone.
  if (shell.is_visible(label) == true) (void)shell.focus(label);
}

}  // namespace

void activate_app(shell::Shell& shell) {
  shell.post([] {
    // Both activation calls are posted in one closure, so they run back to back on the main
    // thread.
    own_application().activate_ignoring_other_apps();
    own_application().activate_running_application(os::kActivateIgnoringOtherApps);
  });
}

void set_activation_policy(shell::Shell& shell, os::ActivationPolicy policy) {
  shell.post([policy] { (void)own_application().set_activation_policy(policy); });
}

void hide_dock_for_overlay(shell::Shell& shell, DockState& dock) {
  if (dock.dock_hidden.load()) return;
  main_thread_step(shell, kDockStepBudget, kDockTarget, "hide_dock_for_overlay: main-thread apply timed out",
                   [&dock] {
                     // Checked again here because two callers can both pass the outer check before
                     // either step runs.
                     if (dock.dock_hidden.load()) return;
                     // The options are saved even when the Dock is already hidden by them. With
                     // saved options 0, this sets only the hide bit, and the restore writes 0
                     // back.
                     const std::uint64_t options = own_application().presentation_options();
                     dock.saved_presentation_options.store(options);
                     if ((options & os::kPresentationHideDock) == 0) {
                       own_application().set_presentation_options(options | os::kPresentationHideDock);
                     }
                     dock.dock_hidden.store(true);
                   });
}

void restore_dock_after_overlay(shell::Shell& shell, DockState& dock) {
  if (!dock.dock_hidden.load()) return;
  main_thread_step(shell, kDockStepBudget, kDockTarget,
                   "restore_dock_after_overlay: main-thread restore timed out", [&dock] {
                     // exchange lets only one restore write the options, and it resets the saved
                     // value to 0 in the same step.
                     if (!dock.dock_hidden.exchange(false)) return;
                     own_application().set_presentation_options(dock.saved_presentation_options.exchange(0));
                   });
}

void resign_to_accessory(shell::Shell& shell) {
  main_thread_step(shell, kAccessoryStepBudget, kPermissionsTarget,
                   "resign_to_accessory: main-thread Accessory flip timed out",
                   [] { (void)own_application().set_activation_policy(os::ActivationPolicy::accessory); });
  // The pause runs even when the flip timed out.
  os::platform().clock->sleep_for(kAccessorySettle);
}

void activate_for_settings(shell::Shell& shell) {
  set_activation_policy(shell, os::ActivationPolicy::regular);
  activate_app(shell);
  // Onboarding is focused before settings, so when both are visible the settings window is focused
  // last.
  focus_if_visible(shell, kOnboardingLabel);
  focus_if_visible(shell, std::string(shell::kSettingsLabel));
}

Result<std::string> settings_window(shell::Shell& shell) {
  const std::string label(shell::kSettingsLabel);
  if (!window_exists(shell, label)) return fail("settings window missing");
  return label;
}

Status show_settings(shell::Shell& shell) {
  // Activation runs before the lookup, so a missing window still leaves the policy regular.
  activate_for_settings(shell);
  auto label = settings_window(shell);
  RETURN_IF_FAILED(label);
  if (Status shown = shell.show(*label); !shown) return shown;
  (void)shell.focus(*label);
  return {};
}

Status hide_settings(shell::Shell& shell) {
  auto label = settings_window(shell);
  RETURN_IF_FAILED(label);
  if (Status hidden = shell.hide(*label); !hidden) return hidden;
  // Reached only after a successful hide; a failed lookup or hide returns before the policy
  // changes.
  resign_to_accessory(shell);
  return {};
}

}  // namespace korvanta
