#pragma once
// The demo desktop's workspace made ready for layer picking, as the tests of the whole program set
// it up: the ultrawide's three columns each hold a window, a copy of that layer (with its windows)
// is its second layer, the first stays active, and its layout counts as set up, so Cmd+Tab and
// digit 1 offer its two layers. The side display keeps its two empty columns. Saved as well.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "state/workspace_file.h"
#include "workspace_ops/assignment.h"
#include "workspace_ops/layers.h"

namespace korvanta::testing_support {

inline void prepare_two_layer_ultrawide(AppState& state) {
  auto workspace = state.workspace->write();
  ASSERT_EQ(workspace->screens.size(), 2u);
  const std::string screen_id = workspace->screens[0].id;
  std::vector<std::string> sections;
  for (const Section& section : workspace->screens[0].layers.at(0).sections) sections.push_back(section.id);
  ASSERT_EQ(sections.size(), 3u);
  const std::pair<std::int32_t, std::uint32_t> windows[] = {{501, 101}, {502, 201}, {503, 301}};
  for (std::size_t i = 0; i < sections.size(); ++i) {
    ASSERT_TRUE(assign_window_to_section(*workspace, windows[i].first, sections[i], windows[i].second, false));
  }
  ASSERT_TRUE(duplicate_layer(*workspace, screen_id, 0, true));
  ASSERT_TRUE(switch_layer(*workspace, screen_id, 0, false));
  workspace->screens[0].layout_setup_done = true;
  ASSERT_TRUE(save_workspace(*workspace));
  ASSERT_EQ(workspace->screens[0].layers.size(), 2u);
}

}  // namespace korvanta::testing_support
