/*
 * Implements the preference, onboarding, login-item and coach-tip commands. Most read or change
 * prefs.json through load_prefs, update_prefs or a store step, and answer either the preferences
 * through prefs_reply or the step's error when it fails. Completing onboarding also wakes the
 * event tap and refreshes the login item. The coach and arm commands reach the shell, overlay and
 * tap when the context has them.
 */
#include "commands/prefs_commands.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "startup/autostart.h"
#include "startup/first_run.h"
#include "state/prefs.h"
#include "util/json_text.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::commands";

// Converts the preferences into the command's reply shape, then into compact JSON; a failed load
// or conversion passes through as the failure text.
CommandReply prefs_reply(const Result<Prefs>& prefs) {
  auto reply = prefs_command_reply(prefs);
  RETURN_IF_FAILED(reply);
  return compact_json_text(*reply);
}

// The preferences as prefs.json holds them after a step that succeeded, or the step's error.
CommandReply prefs_after(const Status& step) {
  // The answer is read back from the file, not taken from the step, so it shows what is on disk.
  RETURN_IF_FAILED(step);
  return prefs_reply(load_prefs());
}

CommandReply get_prefs_command(const CommandArgs&, CommandContext&) { return prefs_reply(load_prefs()); }

CommandReply set_onboarding_completed_command(const CommandArgs& args, CommandContext& context) {
  auto completed = bool_arg(args, "completed");
  RETURN_IF_FAILED(completed);
  auto stored = store_onboarding_completed(*completed);
  // A failed store, or onboarding marked as not completed, is answered at once without touching
  // the tap or the login item.
  if (!stored || !*completed) return prefs_reply(stored);
  // Onboarding may just have granted Input Monitoring: the tap is woken and enabled again.
  if (context.event_tap != nullptr) kick_event_tap(*context.event_tap);
  if (!stored->launch_at_login) return prefs_reply(stored);
  // A login item that cannot be enabled is only logged; the stored preferences are still answered
  // as success.
  if (Status refreshed = refresh_login_item(); !refreshed) {
    log::warn(kTarget, "could not enable launch-at-login", {{"error", refreshed.error()}});
    return prefs_reply(stored);
  }
  // Read again so the answer shows the file after the refresh.
  return prefs_reply(load_prefs());
}

CommandReply set_onboarding_slide_command(const CommandArgs& args, CommandContext&) {
  auto slide = u32_arg(args, "slide");
  RETURN_IF_FAILED(slide);
  return prefs_reply(update_prefs([&](Prefs& prefs) { prefs.onboarding_slide = *slide; }));
}

CommandReply set_launch_at_login_command(const CommandArgs& args, CommandContext&) {
  auto enabled = bool_arg(args, "enabled");
  RETURN_IF_FAILED(enabled);
  return prefs_after(*enabled ? refresh_login_item() : disable_login_item());
}

CommandReply get_launch_at_login_command(const CommandArgs&, CommandContext&) {
  bool enabled = load_prefs().launch_at_login;
  // The preference counts only when the launch agent's plist also exists; a missing path, or a
  // filesystem error reported through ec, reads as false.
  if (enabled) {
    const auto plist = launch_agent_plist_path();
    std::error_code ec;
    enabled = plist && std::filesystem::exists(*plist, ec);
  }
  // Written as literal JSON text, without going through the JSON writer.
  return enabled ? std::string("true") : std::string("false");
}

CommandReply clear_coach_seen_command(const CommandArgs&, CommandContext&) { return prefs_reply(clear_coach_seen()); }

bool has_seen(const Prefs& prefs, const std::string& step) {
  return std::ranges::find(prefs.coach_seen, step) != prefs.coach_seen.end();
}

CommandReply mark_coach_step_seen_command(const CommandArgs& args, CommandContext&) {
  auto step = text_arg(args, "stepId");
  RETURN_IF_FAILED(step);
  const Prefs current = load_prefs();
  if (has_seen(current, *step)) return prefs_reply(current);  // nothing to write
  // Checked again under the file's mutex: a step recorded meanwhile is not added twice.
  return prefs_reply(update_prefs([&](Prefs& prefs) {
    if (!has_seen(prefs, *step)) prefs.coach_seen.push_back(*step);
  }));
}

CommandReply replay_coach_tips_command(const CommandArgs&, CommandContext& context) {
  if (context.shell == nullptr || context.overlay == nullptr) return null_reply();
  OverlayChrome& overlay = *context.overlay;
  // The layout editor is opened through the overlay as the replay's callback; a failed replay
  // answers its error text.
  if (Status replayed = replay_coach_tips(*context.shell, [&] { return overlay.open_layout_editor(); }); !replayed) {
    return fail(replayed.error());
  }
  return null_reply();
}

// Blocks the main thread while the arm waits for a stable tap.
CommandReply arm_overlay_for_cmd_tab_command(const CommandArgs&, CommandContext& context) {
  // Without a shell or an event tap nothing is armed and the command answers null.
  if (context.shell == nullptr || context.event_tap == nullptr) return null_reply();
  RETURN_IF_FAILED(first_run_arm(*context.shell, *context.event_tap));
  return null_reply();
}

}  // namespace

std::vector<CommandRow> prefs_command_rows() {
  return {
      {"get_prefs", get_prefs_command},
      {"set_onboarding_completed", set_onboarding_completed_command},
      {"set_onboarding_slide", set_onboarding_slide_command},
      {"set_launch_at_login", set_launch_at_login_command},
      {"get_launch_at_login", get_launch_at_login_command},
      {"clear_coach_seen", clear_coach_seen_command},
      {"mark_coach_step_seen", mark_coach_step_seen_command},
      {"replay_coach_tips", replay_coach_tips_command},
      {"arm_overlay_for_cmd_tab", arm_overlay_for_cmd_tab_command},
  };
}

}  // namespace korvanta
