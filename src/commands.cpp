/*
 * Answers none for every name, so no command is ever found.
 */
#include "commands.h"

#include "app_state.h"

namespace korvanta {

std::optional<Result<std::string>> dispatch_command(const std::string&, const nlohmann::json&, AppState&) {
  return std::nullopt;
}

}  // namespace korvanta
