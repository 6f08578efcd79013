#pragma once
// The one shared application state of the process, created once at start-up before any other
// thread exists and held through a shared handle until the process ends.
#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "workspace_ops/operation_table.h"
#include "macos/ax.h"
#include "state/workspace.h"
#include "util/rwlock.h"

namespace korvanta {

struct AppState {
  // `stopping` is the program's stopping signal (the process's workers raise it); by default it is
  // never raised.
  explicit AppState(Workspace start, std::stop_token stopping = {});

  // The live layout. Writers take the write lock for every change.
  std::shared_ptr<Guarded<Workspace>> workspace;
  // The user's Cmd+Tab interception setting; the event tap reads the same flag object.
  std::shared_ptr<std::atomic<bool>> intercept_cmd_tab;
  // Raised once the program stops: the operations, the page's rehydrate and the workspace reset
  // observe it in their waits, the wait for the workspace lock among them.
  const std::stop_token stopping;
  // The workspace operations behind the MCP tools and the page's ws_ commands, built once; applying
  // a preset sets `intercept_cmd_tab`, which the table holds by reference.
  const OperationTable operations;

  // The element that had the keyboard focus when Cmd+Tab opened the overlay.
  Locked<std::optional<FocusSnapshot>> focus_snapshot;
  Locked<std::string> overlay_mode{"IDLE"};
};

}  // namespace korvanta
