/*
 * Supplies the page's overlay commands as rows of a command table: the trigger hand-shake, the
 * key-taking flag, the reported mode and a request to refocus the overlay. Each handler answers
 * null on success. Handlers that need the trigger state or the shell do nothing when those context
 * pointers are null, so such a command sent early is a silent no-op rather than an error.
 */
#include "overlay_commands.h"

#include <string>

#include "util/json_text.h"

namespace korvanta {

namespace {

CommandReply ack_listeners_ready_command(const CommandArgs&, CommandContext& context) {
  // Both are needed because marking ready also re-sends the pending trigger through the shell;
  // without a shell, nothing is marked.
  if (context.trigger != nullptr && context.shell != nullptr) {
    mark_overlay_listeners_ready(*context.trigger, TapApp{.shell = context.shell});
  }
  return null_reply();
}

CommandReply consume_trigger_command(const CommandArgs&, CommandContext& context) {
  if (context.trigger != nullptr) clear_pending_overlay_trigger(*context.trigger);
  return null_reply();
}

CommandReply take_pending_trigger_command(const CommandArgs&, CommandContext& context) {
  if (context.trigger == nullptr) return null_reply();
  const std::optional<nlohmann::json> trigger = take_pending_overlay_trigger(*context.trigger);
  // Null means nothing was pending. A taken trigger is removed, so a second call answers null.
  return trigger ? json_reply(*trigger) : null_reply();
}

CommandReply set_ui_active_command(const CommandArgs& args, CommandContext& context) {
  // The argument is checked before the trigger state, so a missing or bad `active` fails even when
  // there is no trigger state.
  auto active = bool_arg(args, "active");
  if (!active) return fail(active.error());
  if (context.trigger != nullptr) set_overlay_ui_active(*context.trigger, *active);
  return null_reply();
}

CommandReply report_mode_command(const CommandArgs& args, CommandContext& context) {
  auto mode = text_arg(args, "mode");
  if (!mode) return fail(mode.error());
  // Stored whether or not any trigger state exists.
  context.state.overlay_mode.set(std::move(*mode));
  return null_reply();
}

CommandReply refocus_overlay_command(const CommandArgs&, CommandContext& context) {
  // An unset seam is not an error; a failing one passes its error text back unchanged.
  if (context.seams.refocus_overlay) {
    if (Status refocused = context.seams.refocus_overlay(); !refocused) return fail(refocused.error());
  }
  return null_reply();
}

}  // namespace

// Built anew on each call; the first field of each row is the command name the page sends.
std::vector<CommandRow> overlay_command_rows() {
  return {
      {"refocus_overlay", refocus_overlay_command},
      {"ack_overlay_listeners_ready", ack_listeners_ready_command},
      {"consume_overlay_trigger", consume_trigger_command},
      {"take_pending_overlay_trigger", take_pending_trigger_command},
      {"set_overlay_ui_active", set_ui_active_command},
      {"report_overlay_mode", report_mode_command},
  };
}

}  // namespace korvanta
