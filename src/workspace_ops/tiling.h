#pragma once
// Moving the assigned windows of a section or a layer into their rectangles (tiling) and bringing a
// layer's windows to the front section by section (raising). These routines read the workspace and
// never save it. Every window handled yields one line of text, in the order handled; a window that
// cannot be moved, focused or raised becomes a line and never fails the routine. tile_section and
// tile_layer are the re-tiling operations on request; they too never save, and the caller holds
// the read lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

struct WindowRef {
  std::int32_t pid = 0;
  std::uint32_t cg_window_id = 0;
  friend bool operator==(const WindowRef&, const WindowRef&) = default;
};

// Moves each app of the section that has a pid into the section's frame.
std::vector<std::string> tile_section_apps(const Section& section);

// Tiles the section, then focuses `target` when given.
std::vector<std::string> tile_section_and_focus(const Section& section, std::optional<WindowRef> target);

// Tiles every section of the screen's layer in list order. Fails only with "Unknown screen_id {}" or
// "layer_index {} out of range".
Result<std::vector<std::string>> tile_layer_sections(const std::vector<Screen>& screens,
                                                     const std::string& screen_id, std::size_t layer_index);

// Left to right (ties by shortcut key, then list order), the windows that have a pid and a number.
std::vector<WindowRef> raise_order(const std::vector<Section>& sections);

// Focuses the windows one after another in the given order; one line per window tried.
std::vector<std::string> raise_windows(const std::vector<WindowRef>& order);

// Focuses the layer's windows in raise order, so that they end stacked from left to right and the
// last app of the rightmost section has the keyboard. The same errors as tile_layer_sections.
Result<std::vector<std::string>> raise_layer_windows(const std::vector<Screen>& screens,
                                                     const std::string& screen_id, std::size_t layer_index);

// {"log": lines, "ok": true}; "Unknown section_id {}" when no section has the id. Sections stored
// for another Space are reached too.
Result<nlohmann::json> tile_section(const Workspace& workspace, const std::string& section_id);

// {"log": lines, "ok": true}; "Unknown screen_id {}" or "layer_index {} out of range".
Result<nlohmann::json> tile_layer(const Workspace& workspace, const std::string& screen_id, std::size_t layer_index);

}  // namespace korvanta
