/*
 * Builds the shared state, seeding the interception flag from the starting workspace before the
 * operation table binds to it.
 */
#include "core/app_state.h"

namespace korvanta {

AppState::AppState(Workspace start, std::stop_token stopping_signal)
    : intercept_cmd_tab(std::make_shared<std::atomic<bool>>(start.intercept_cmd_tab)),
      stopping(std::move(stopping_signal)),
      operations(workspace_operations(*intercept_cmd_tab, stopping)) {
  // Set in the body because `workspace` is declared first: initializing it in the list would move
  // `start` before its flag is read.
  workspace = std::make_shared<Guarded<Workspace>>(std::move(start));
}

}  // namespace korvanta
