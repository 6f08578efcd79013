/*
 * Builds the GTK shell; each page command is shown to the watcher and then dispatched over the
 * process, and on success the process takes the shell and the refocus seam is pointed at it.
 */
#include "program/gtk/program_shell.h"

#include "commands/commands.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "shell/app_context.h"

namespace korvanta {

Status build_program_shell(Process& process, std::span<const shell::EmbeddedAsset> assets, CommandWatcher watcher) {
  shell::GtkShellOptions options;
  options.context = shell::build_app_context();
  options.assets = assets;
  // Pages call commands only once the shell runs, by which time the process holds it.
  options.commands = [&process, watcher = std::move(watcher)](const shell::Caller& caller, const std::string& name,
                                                              const nlohmann::json& args) {
    if (watcher) watcher(name, args);
    // The shell is read when a command arrives, not when the lambda is built, so the call sees the
    // shell that is stored below.
    return dispatch_command(caller.label, name, args, process, *process.shell);
  };
  auto shell = shell::GtkShell::create(process.clock, std::move(options));
  RETURN_IF_FAILED(shell);
  process.shell = std::move(*shell);
  // Binds to the shell object itself, which stays at one address while process.shell owns it.
  process.command_seams.refocus_overlay = [&s = *process.shell]() -> Status {
    refocus_overlay(s);
    return {};
  };
  return {};
}

}  // namespace korvanta
