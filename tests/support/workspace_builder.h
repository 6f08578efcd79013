/*
 * Each builder fills one workspace value field by field, copying the id into the name, so a test
 * nests them as screen_of(id, {layer_of(id, {section_at(...)})}).
 */
#pragma once
// Small builders for workspaces in tests: sections with assigned windows, layers and screens.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/workspace.h"

namespace korvanta::testing_support {

// The bundle id also serves as the name, and the shortcut key defaults to 1; the pid may be left
// as nullopt.
inline AppInstance assigned(const std::string& id, const std::string& bundle_id, std::optional<std::int32_t> pid,
                            std::uint32_t cg_window_id, std::uint8_t key = 1) {
  AppInstance app;
  app.id = id;
  app.bundle_id = bundle_id;
  app.name = bundle_id;
  app.pid = pid;
  app.cg_window_id = cg_window_id;
  app.shortcut_key = key;
  return app;
}

inline Section section_at(const std::string& id, double x, double y, double width, double height,
                          std::uint8_t key = 1, std::vector<AppInstance> apps = {}) {
  Section section;
  section.id = id;
  section.name = id;
  section.shortcut_key = key;
  section.x = x;
  section.y = y;
  section.width = width;
  section.height = height;
  section.apps = std::move(apps);
  return section;
}

// The index given here survives only outside screen_of, which renumbers every layer it receives.
inline Layer layer_of(const std::string& id, std::vector<Section> sections, std::size_t index = 0) {
  Layer layer;
  layer.id = id;
  layer.name = id;
  layer.index = index;
  layer.sections = std::move(sections);
  return layer;
}

inline Screen screen_of(const std::string& id, std::vector<Layer> layers, std::size_t active_layer = 0) {
  Screen screen;
  screen.id = id;
  screen.name = id;
  screen.layers = std::move(layers);
  // Indexes follow position, so layers passed as {a, b} become 0 and 1 whatever they held;
  // active_layer is stored as given.
  for (std::size_t i = 0; i < screen.layers.size(); ++i) screen.layers[i].index = i;
  screen.active_layer = active_layer;
  return screen;
}

}  // namespace korvanta::testing_support
