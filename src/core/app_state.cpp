#include "core/app_state.h"

namespace korvanta {

AppState::AppState(Workspace start)
    : intercept_cmd_tab(std::make_shared<std::atomic<bool>>(start.intercept_cmd_tab)),
      operations(workspace_operations(*intercept_cmd_tab)) {
  workspace = std::make_shared<Guarded<Workspace>>(std::move(start));
}

}  // namespace korvanta
