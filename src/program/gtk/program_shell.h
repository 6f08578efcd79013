#pragma once
// The program's window shell as main runs it: the GTK shell serving the embedded page under the
// program's context, with every page command going to the command dispatcher over the process and
// the commands' seams pointed at this shell. Tests and benches that run the whole program inside
// their own process build it the same way, and may watch each command on its way in.
#include <functional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "program/process.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/page_assets.h"
#include "util/result.h"

namespace korvanta {

// Told of each page command (name and arguments) on the main thread, just before it runs.
using CommandWatcher = std::function<void(const std::string& name, const nlohmann::json& args)>;

// Builds the shell and hands it to the process (process.shell). Fails when no display can be opened.
Status build_program_shell(Process& process, std::span<const shell::EmbeddedAsset> assets,
                           CommandWatcher watcher = {});

}  // namespace korvanta
