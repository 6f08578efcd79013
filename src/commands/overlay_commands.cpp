#include "commands/overlay_commands.h"

#include <string>

#include "desktop_events/overlay/dock_chrome.h"
#include "util/json_text.h"

namespace korvanta {

namespace {

// An overlay window's page: its calls belong to the activation it opened.
bool from_overlay_page(const CommandContext& context) { return is_overlay_label(context.caller); }

// The caller as the pending trigger's bookkeeping knows it: overlay pages only.
std::string_view overlay_page(const CommandContext& context) {
  return from_overlay_page(context) ? std::string_view(context.caller) : std::string_view();
}

CommandReply ack_listeners_ready_command(const CommandArgs&, CommandContext& context) {
  if (context.trigger != nullptr && context.shell != nullptr) {
    mark_overlay_listeners_ready(*context.trigger, TapApp{.shell = context.shell});
  }
  return null_reply();
}

CommandReply consume_trigger_command(const CommandArgs&, CommandContext& context) {
  if (context.trigger != nullptr) clear_pending_overlay_trigger(*context.trigger, overlay_page(context));
  return null_reply();
}

CommandReply take_pending_trigger_command(const CommandArgs&, CommandContext& context) {
  if (context.trigger == nullptr) return null_reply();
  const std::optional<nlohmann::json> trigger = take_pending_overlay_trigger(*context.trigger, overlay_page(context));
  return trigger ? json_reply(*trigger) : null_reply();
}

// `heard` is the newest input number the calling page had heard; a caller that does not say has
// heard none.
CommandReply set_ui_active_command(const CommandArgs& args, CommandContext& context) {
  auto active = bool_arg(args, "active");
  RETURN_IF_FAILED(active);
  auto heard = optional_index_arg(args, "heard");
  RETURN_IF_FAILED(heard);
  if (context.trigger != nullptr) {
    set_overlay_ui_active(*context.trigger, *active, from_overlay_page(context), heard->value_or(0));
  }
  return null_reply();
}

// The optional `stamp` {input, local, seq} of a mode report; the caller's label is its source.
Result<std::optional<ModeStamp>> stamp_arg(const CommandArgs& args, const CommandContext& context) {
  auto value = arg_member(args, "stamp");
  RETURN_IF_FAILED(value);
  if (*value == nullptr || (*value)->is_null()) return std::nullopt;
  const CommandArgs stamp{args.command, **value};
  auto input = index_arg(stamp, "input");
  RETURN_IF_FAILED(input);
  auto local = index_arg(stamp, "local");
  RETURN_IF_FAILED(local);
  auto seq = index_arg(stamp, "seq");
  RETURN_IF_FAILED(seq);
  return ModeStamp{*input, *local, *seq, context.caller};
}

CommandReply report_mode_command(const CommandArgs& args, CommandContext& context) {
  auto mode = text_arg(args, "mode");
  RETURN_IF_FAILED(mode);
  auto stamp = stamp_arg(args, context);
  RETURN_IF_FAILED(stamp);
  if (context.trigger != nullptr) {
    report_overlay_mode(*context.trigger, context.state, std::move(*mode), from_overlay_page(context), *stamp);
  } else {
    context.state.overlay_mode.set(std::move(*mode));
  }
  return null_reply();
}

// The longest digest a page may name: the core's own are 16 hexadecimal digits.
constexpr std::size_t kDigestMax = 64;

// What the calling overlay page's window draws now that the frame is drawn: the screen picking kept
// ready for the desktop of digest `ready`, a view of the opening numbered `opening`, or (neither)
// nothing.
CommandReply report_drawn_command(const CommandArgs& args, CommandContext& context) {
  auto ready = optional_text_arg(args, "ready");
  RETURN_IF_FAILED(ready);
  if (*ready && (*ready)->size() > kDigestMax) {
    return fail(arg_rejection(args, "ready", "a digest of at most 64 bytes"));
  }
  auto opening = optional_index_arg(args, "opening");
  RETURN_IF_FAILED(opening);
  if (context.trigger != nullptr && from_overlay_page(context)) {
    page_draws(*context.trigger, context.caller, {std::move(*ready), *opening});
  }
  return null_reply();
}

// An overlay step's outcome as the command's answer.
CommandReply answer(const Status& step) {
  RETURN_IF_FAILED(step);
  return null_reply();
}

// The dismissal count a show from this caller starts from; none when it comes from an overlay page
// whose activation was dismissed, and then nothing is shown.
std::optional<std::uint64_t> begin_show_for(CommandContext& context) {
  return begin_show(context.overlay->trigger(), from_overlay_page(context));
}

CommandReply show_overlay_command(const CommandArgs&, CommandContext& context) {
  if (context.overlay == nullptr) return null_reply();
  const auto begun = begin_show_for(context);
  if (!begun) return null_reply();
  return answer(context.overlay->show_overlay_windows(true, *begun));
}

CommandReply show_overlay_interactive_command(const CommandArgs&, CommandContext& context) {
  if (context.overlay == nullptr) return null_reply();
  const auto begun = begin_show_for(context);
  if (!begun) return null_reply();
  return answer(context.overlay->show_overlay_interactive(*begun));
}

// The settings page's way into the layout editor, the same as the tray's.
CommandReply open_layout_editor_command(const CommandArgs&, CommandContext& context) {
  if (context.overlay == nullptr) return null_reply();
  return answer(context.overlay->open_layout_editor());
}

// `opening`, from an overlay page, is the number of the opening its put-away belongs to: a hide of
// an older opening than the one that stands (or is on its way) is late and changes nothing.
// Without it (the tray, the settings page) the overlay is hidden whatever opening stands.
CommandReply hide_overlay_command(const CommandArgs& args, CommandContext& context) {
  auto opening = optional_index_arg(args, "opening");
  RETURN_IF_FAILED(opening);
  if (context.overlay == nullptr) return null_reply();
  if (*opening && from_overlay_page(context)) {
    context.overlay->hide_overlay_windows_of(**opening);
  } else {
    context.overlay->hide_overlay_windows();
  }
  return null_reply();
}

CommandReply isolate_overlay_screen_command(const CommandArgs& args, CommandContext& context) {
  auto display_index = optional_u32_arg(args, "displayIndex");
  RETURN_IF_FAILED(display_index);
  auto interactive = optional_bool_arg(args, "interactive");
  RETURN_IF_FAILED(interactive);
  if (context.overlay == nullptr) return null_reply();
  const auto begun = begin_show_for(context);
  if (!begun) return null_reply();
  return answer(context.overlay->isolate_overlay_screen(*display_index, *interactive, *begun));
}

CommandReply show_settings_command(const CommandArgs&, CommandContext& context) {
  if (context.shell == nullptr) return null_reply();
  return answer(show_settings(*context.shell));
}

// Hides the settings window and returns to the accessory policy; then the event tap, which the
// policy switch may have disturbed, is woken and given 5 s to be stable, else rebuilt once. The
// tap's outcome does not change the answer.
CommandReply hide_settings_command(const CommandArgs&, CommandContext& context) {
  if (context.shell == nullptr) return null_reply();
  RETURN_IF_FAILED(hide_settings(*context.shell));
  if (EventTap* tap = context.event_tap) {
    kick_event_tap(*tap);
    if (!wait_until_tap_stable(*tap, 5)) (void)wait_for_tap_rebuild(*tap, restart_event_tap(*tap));
  }
  return null_reply();
}

CommandReply refocus_overlay_command(const CommandArgs&, CommandContext& context) {
  if (context.seams.refocus_overlay) {
    RETURN_IF_FAILED(context.seams.refocus_overlay());
  }
  return null_reply();
}

}  // namespace

std::vector<CommandRow> overlay_command_rows() {
  return {
      {"show_overlay", show_overlay_command},
      {"show_overlay_interactive", show_overlay_interactive_command},
      {"open_layout_editor", open_layout_editor_command},
      {"hide_overlay", hide_overlay_command},
      {"isolate_overlay_screen", isolate_overlay_screen_command},
      {"refocus_overlay", refocus_overlay_command},
      {"ack_overlay_listeners_ready", ack_listeners_ready_command},
      {"consume_overlay_trigger", consume_trigger_command},
      {"take_pending_overlay_trigger", take_pending_trigger_command},
      {"set_overlay_ui_active", set_ui_active_command},
      {"report_overlay_mode", report_mode_command},
      {"report_overlay_drawn", report_drawn_command},
      {"show_settings", show_settings_command},
      {"hide_settings", hide_settings_command},
  };
}

}  // namespace korvanta
