#pragma once
// The command dispatcher: every command the page may call, by name, with its JSON arguments.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

struct AppState;

// Runs the command `name` with its argument object. The reply is the command's result as compact
// JSON text ("null" for none) or its failure text; none when no command has that name.
std::optional<Result<std::string>> dispatch_command(const std::string& name, const nlohmann::json& args,
                                                    AppState& state);

}  // namespace korvanta
