/*
 * Builds an AppState from a workspace and checks that it keeps the workspace's name and its
 * Cmd+Tab interception flag, holds no focus snapshot, and starts in overlay mode "IDLE".
 */
#include "core/app_state.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(AppState, StartsFromTheWorkspaceIdleWithNoFocusSnapshot) {
  Workspace start;
  start.name = "Start";
  start.intercept_cmd_tab = true;
  auto state = std::make_shared<AppState>(start);
  EXPECT_EQ(state->workspace->read()->name, "Start");
  EXPECT_TRUE(state->intercept_cmd_tab->load());
  EXPECT_FALSE(state->focus_snapshot.lock()->has_value());
  EXPECT_EQ(state->overlay_mode.get(), "IDLE");
}

}  // namespace
}  // namespace korvanta
