#pragma once
// The command channel: what a page sends through its message handler and what it gets back.
// A message is the JSON text {"cmd": name, "args": {...}}. Names beginning "shell:" are the
// shell's own operations; every other name goes to the program's command hook.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.h"
#include "util/result.h"

namespace korvanta::shell {

struct Caller {
  std::string label;     // the calling window
  std::string page_url;  // the address of the page that called
};

// The program's commands: none when no command has that name.
using CommandHook = std::function<std::optional<Result<std::string>>(const Caller& caller, const std::string& name,
                                                                     const nlohmann::json& args)>;
// Opens an address with the system's default handler.
using UrlOpener = std::function<Status(const std::string& url)>;

// Answers one message: the result as compact JSON text, or the failure text that the page's
// call rejects with. Runs on the main thread. A command that throws is rejected with "Command
// {name} failed: " and the exception's text, which is logged; nothing it threw goes further.
Result<std::string> handle_page_message(Shell& shell, const CommandHook& commands, const UrlOpener& opener,
                                        const Caller& caller, std::string_view message);

}  // namespace korvanta::shell
