#pragma once
// The command dispatcher: every command the page may call, by name, with its JSON arguments. A
// command runs synchronously on the main thread, reads its arguments by the command conventions
// (command_args) and answers compact JSON text ("null" for a command without a value) or its
// failure text unchanged. A name without a command is not answered here: the shell rejects it with
// "Command {name} not found".
//
// The name table is assembled from groups of rows, one group per family of commands; a family
// joins by adding its group in commands.cpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/command_args.h"
#include "core/events.h"
#include "workspace_ops/operation_table.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "desktop_events/event_tap.h"
#include "desktop_events/overlay/overlay_trigger.h"
#include "macos/spaces.h"
#include "shell/shell.h"
#include "util/result.h"

namespace korvanta {

// What commands call in the overlay and focus modules. An empty member does nothing.
struct CommandSeams {
  // Focuses the overlay again, as the command refocus_overlay does. Callers ignore its failure.
  std::function<Status()> refocus_overlay;
  // Focuses the element the snapshot records again.
  std::function<void(const FocusSnapshot& snapshot)> restore_focus_snapshot = &korvanta::restore_focus_snapshot;
};

// Whether a focus snapshot leads anywhere: it names at least one element below its window.
inline bool restorable(const FocusSnapshot& snapshot) { return !snapshot.path.empty(); }

struct CommandContext {
  AppState& state;
  const OperationTable& operations;  // the workspace operations behind the ws_ commands
  const CommandSeams& seams;
  SpaceState& spaces;  // the Spaces as last seen
  // The window shell: the pages' events and the windows. Null where no shell runs (then no event
  // is sent).
  shell::Shell* shell = nullptr;
  // The overlay trigger and the event tap; null where none runs (then the steps on them are left out).
  OverlayTriggerState* trigger = nullptr;
  EventTap* event_tap = nullptr;
  // The overlay windows; null where there are none (then nothing is shown or hidden).
  OverlayChrome* overlay = nullptr;
  // The label of the window whose page called; empty when no page did.
  std::string caller;
};

// Sends `E` to every page through the context's shell, when there is one.
template <class E, class... Payload>
void emit_to_pages(CommandContext& context, const Payload&... payload) {
  if (context.shell != nullptr) emit_event<E>(*context.shell, payload...);
}

// A command's answer: its JSON text, or the failure text the page's call rejects with.
using CommandReply = Result<std::string>;
using CommandBody = std::function<CommandReply(const CommandArgs& args, CommandContext& context)>;

struct CommandRow {
  std::string name;  // snake_case, 9 to 28 bytes
  CommandBody body;
};

// Every command built, in table order.
const std::vector<CommandRow>& command_table();

// The answer for a value: its compact JSON text, or the writer's failure.
CommandReply json_reply(const nlohmann::json& value);
// The answer of a command that succeeds without a value: JSON null.
CommandReply null_reply();

// Runs the command `name` (matched byte for byte); none when no command has that name.
std::optional<CommandReply> run_command(std::string_view name, const nlohmann::json& args, CommandContext& context);

}  // namespace korvanta
